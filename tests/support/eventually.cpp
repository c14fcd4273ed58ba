/*
 * Polls a condition against a steady-clock deadline; the last call catches what came true during
 * the final sleep.
 */
#include "eventually.h"

#include <chrono>
#include <thread>

bool eventually(const std::function<bool()> &condition, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

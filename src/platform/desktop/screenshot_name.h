#pragma once

#include <cstddef>

// The first free name for a screenshot of frame `number`, claimed by creating the file, so that
// neither an earlier run's screenshot nor one that another run saves at the same moment is
// ever overwritten: morvale-000042.png, then morvale-000042-2.png, -3 and so on. False with
// errno set where none could be claimed; `name` holds the last one tried.
bool claim_screenshot_name(long number, char *name, std::size_t size);

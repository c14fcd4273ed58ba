#include "x87_reference.h"

#include <mpfr.h>

#include <cmath>

// MPFR writes a number as 0.1b... x 2^e, one above the usual exponent. The x87 extended format
// reaches down to 2^-16445 (subnormal) and stays below 2^16384; float spans 2^-149 to below 2^128.
static const mpfr_exp_t extended_emin = -16444;
static const mpfr_exp_t extended_emax = 16384;
static const mpfr_exp_t single_emin = -148;
static const mpfr_exp_t single_emax = 128;

static void extended_range()
{
    mpfr_set_emin(extended_emin);
    mpfr_set_emax(extended_emax);
}

// Every result goes through here, so a subnormal result is rounded once, at the right place.
static void round_extended(mpfr_t result, int inexact)
{
    mpfr_subnormalize(result, inexact, MPFR_RNDN);
}

// The store of an extended value into a float: 24 bits first, then float's exponent range, with
// the ternary value carried so that an underflow is not rounded twice.
static void store_single(mpfr_t single, const mpfr_t extended)
{
    int inexact = mpfr_set(single, extended, MPFR_RNDN);
    mpfr_set_emin(single_emin);
    mpfr_set_emax(single_emax);
    inexact = mpfr_check_range(single, inexact, MPFR_RNDN);
    mpfr_subnormalize(single, inexact, MPFR_RNDN);
    extended_range();
}

// Rounded toward zero to a double, a value below 2^53 in magnitude passes no integer, so the
// double truncates to the same integer; that is several times faster than mpfr_get_si.
static unsigned char low_seven_bits(const mpfr_t coordinate)
{
    const double toward_zero = mpfr_get_d(coordinate, MPFR_RNDZ);
    const long whole = std::fabs(toward_zero) < 0x1p53 ? static_cast<long>(toward_zero)
                                                       : mpfr_get_si(coordinate, MPFR_RNDZ);
    return static_cast<unsigned char>(whole & 127);
}

void x87_reference(float taper, float bend, unsigned char *u, unsigned char *v, int precision)
{
    const mpfr_exp_t saved_emin = mpfr_get_emin();
    const mpfr_exp_t saved_emax = mpfr_get_emax();
    extended_range();

    mpfr_t taper_value, bend_value, row_v, row_taper, row_bend;  // single precision
    mpfr_t point_four, point_six_four, sixty_four, row, work, row_scale, s, t;  // extended
    mpfr_t columns[320];  // the integers x, made once so that a pixel costs four operations
    mpfr_inits2(24, taper_value, bend_value, row_v, row_taper, row_bend, (mpfr_ptr)0);
    mpfr_inits2(precision, point_four, point_six_four, sixty_four, row, work, row_scale, s, t,
                (mpfr_ptr)0);
    for (long x = -160; x < 160; ++x) {
        mpfr_init2(columns[x + 160], precision);
        mpfr_set_si(columns[x + 160], x, MPFR_RNDN);
    }

    mpfr_set_flt(taper_value, taper, MPFR_RNDN);
    mpfr_set_flt(bend_value, bend, MPFR_RNDN);
    // The double constants, exact at every width from 53 bits up.
    mpfr_set_d(point_four, 0.4, MPFR_RNDN);
    mpfr_set_d(point_six_four, 0.64, MPFR_RNDN);
    mpfr_set_ui(sixty_four, 64, MPFR_RNDN);

    unsigned i = 0;
    for (long y = -100; y < 100; ++y) {
        mpfr_set_si(row, y, MPFR_RNDN);
        round_extended(work, mpfr_mul(work, row, point_six_four, MPFR_RNDN));
        round_extended(work, mpfr_add(work, work, sixty_four, MPFR_RNDN));
        store_single(row_v, work);
        round_extended(work, mpfr_mul(work, row, taper_value, MPFR_RNDN));
        store_single(row_taper, work);
        round_extended(work, mpfr_mul(work, row, bend_value, MPFR_RNDN));
        store_single(row_bend, work);
        // Formed per pixel by the renderer; the same extended sum every time.
        round_extended(row_scale, mpfr_add(row_scale, row_taper, point_four, MPFR_RNDN));

        for (int column = 0; column < 320; ++column, ++i) {
            const mpfr_ptr x = columns[column];
            round_extended(s, mpfr_mul(s, row_scale, x, MPFR_RNDN));
            round_extended(s, mpfr_add(s, s, sixty_four, MPFR_RNDN));
            round_extended(t, mpfr_mul(t, x, row_bend, MPFR_RNDN));
            round_extended(t, mpfr_add(t, t, row_v, MPFR_RNDN));
            u[i] = low_seven_bits(s);
            v[i] = low_seven_bits(t);
        }
    }

    mpfr_clears(taper_value, bend_value, row_v, row_taper, row_bend, (mpfr_ptr)0);
    mpfr_clears(point_four, point_six_four, sixty_four, row, work, row_scale, s, t, (mpfr_ptr)0);
    for (mpfr_ptr column : columns)
        mpfr_clear(column);
    mpfr_set_emin(saved_emin);
    mpfr_set_emax(saved_emax);
}

#include "calendar/Solstice.h"

#include <array>
#include <cmath>
#include <numbers>

namespace qv::calendar {

namespace {

struct Term {
    double a;
    double b; // degrees
    double c; // degrees per Julian century
};

// The periodic terms of the equinoxes and solstices (amplitude, phase, speed).
constexpr std::array<Term, 24> kTerms{{
    {485, 324.96, 1934.136},  {203, 337.23, 32964.467}, {199, 342.08, 20.186},
    {182, 27.85, 445267.112}, {156, 73.14, 45036.886},  {136, 171.52, 22518.443},
    {77, 222.54, 65928.934},  {74, 296.72, 3034.906},   {70, 243.58, 9037.513},
    {58, 119.81, 33718.147},  {52, 297.17, 150.678},    {50, 21.02, 2281.226},
    {45, 247.54, 29929.562},  {44, 325.15, 31555.956},  {29, 60.93, 4443.417},
    {18, 155.12, 67555.328},  {17, 288.79, 4562.452},   {16, 198.04, 62894.029},
    {14, 199.76, 31436.921},  {12, 95.39, 14577.848},   {12, 287.11, 31931.756},
    {12, 320.81, 34777.259},  {9, 227.73, 1222.114},    {8, 15.45, 16859.074},
}};

double Radians(double degrees) {
    return degrees * std::numbers::pi / 180.0;
}

// Julian Day 2451545.0 is 2000-01-01 12:00; the Unix epoch is Julian Day 2440587.5.
constexpr double kUnixEpochJulianDay = 2440587.5;
// Dynamical time runs about 69 s ahead of the civil clock in these years.
constexpr double kDeltaTDays = 69.0 / 86400.0;

} // namespace

std::chrono::year_month_day JuneSolsticeDay(std::chrono::year year, int utcOffsetHours) {
    const double y = (static_cast<int>(year) - 2000) / 1000.0;
    const double mean = 2451716.56767 + 365241.62603 * y + 0.00325 * y * y + 0.00888 * y * y * y -
                        0.00030 * y * y * y * y;
    const double t = (mean - 2451545.0) / 36525.0;
    const double w = Radians(35999.373 * t - 2.47);
    const double dl = 1 + 0.0334 * std::cos(w) + 0.0007 * std::cos(2 * w);
    double s = 0;
    for (const Term& term : kTerms) {
        s += term.a * std::cos(Radians(term.b + term.c * t));
    }
    const double julianDay = mean + 0.00001 * s / dl - kDeltaTDays + utcOffsetHours / 24.0;
    const auto days = static_cast<long>(std::floor(julianDay - kUnixEpochJulianDay));
    return std::chrono::year_month_day{std::chrono::sys_days{std::chrono::days{days}}};
}

} // namespace qv::calendar

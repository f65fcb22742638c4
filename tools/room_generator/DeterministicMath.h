#pragma once

#include <cmath>

/** Elementary functions built from +, -, *, / and exact library operations (sqrt, ldexp,
    frexp, floor) only, so that the generated rooms and filter tables come out bit for bit the
    same on every machine and C library. Accurate to a few ulp over the ranges the generators
    use; not meant for anything else. Compile users with floating-point contraction off. */
namespace detmath
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double ln2 = 0.69314718055994530942;
    constexpr double ln10 = 2.30258509299404568402;

    inline double exp (double x)
    {
        if (x < -745.0) return 0.0;
        if (x > 709.0)  return HUGE_VAL;

        // x = k ln2 + r with |r| <= ln2 / 2; ln2 split so k * ln2High is exact.
        constexpr double ln2High = 6.93147180369123816490e-01;
        constexpr double ln2Low  = 1.90821492927058770002e-10;
        const auto k = std::floor (x / ln2 + 0.5);
        const auto r = (x - k * ln2High) - k * ln2Low;

        double term = 1.0, sum = 1.0;

        for (int n = 1; n <= 17; ++n)
        {
            term = term * r / n;
            sum += term;
        }

        return std::ldexp (sum, (int) k);
    }

    inline double log (double x)
    {
        if (! (x > 0.0))
            return x == 0.0 ? -HUGE_VAL : NAN;

        int exponent = 0;
        auto m = std::frexp (x, &exponent);     // m in [0.5, 1)

        if (m < 0.70710678118654752440)
        {
            m *= 2.0;
            --exponent;
        }

        // log m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172.
        const auto s = (m - 1.0) / (m + 1.0);
        const auto s2 = s * s;
        double power = s, sum = 0.0;

        for (int n = 1; n <= 41; n += 2)
        {
            sum += power / n;
            power *= s2;
        }

        return 2.0 * sum + exponent * ln2;
    }

    inline double pow10 (double x)  { return exp (x * ln10); }

    namespace detail
    {
        // Series on |r| <= pi / 4.
        inline double sinSeries (double r)
        {
            const auto r2 = r * r;
            double term = r, sum = r;

            for (int n = 1; n <= 10; ++n)
            {
                term = -term * r2 / ((2 * n) * (2 * n + 1));
                sum += term;
            }

            return sum;
        }

        inline double cosSeries (double r)
        {
            const auto r2 = r * r;
            double term = 1.0, sum = 1.0;

            for (int n = 1; n <= 10; ++n)
            {
                term = -term * r2 / ((2 * n - 1) * (2 * n));
                sum += term;
            }

            return sum;
        }

        // x = q pi/2 + r; pi/2 split in three parts keeps r accurate for |x| up to about 1e6.
        inline double reduceQuarterTurns (double x, long long& quadrant)
        {
            constexpr double halfPi1 = 1.57079632673412561417e+00;
            constexpr double halfPi2 = 6.07710050630396597660e-11;
            constexpr double halfPi3 = 2.02226624879595063154e-21;
            const auto q = std::floor (x / (pi / 2) + 0.5);
            quadrant = (long long) q;
            return ((x - q * halfPi1) - q * halfPi2) - q * halfPi3;
        }
    }

    inline double sin (double x)
    {
        long long q = 0;
        const auto r = detail::reduceQuarterTurns (x, q);

        switch (((q % 4) + 4) % 4)
        {
            case 0:  return  detail::sinSeries (r);
            case 1:  return  detail::cosSeries (r);
            case 2:  return -detail::sinSeries (r);
            default: return -detail::cosSeries (r);
        }
    }

    inline double cos (double x)
    {
        long long q = 0;
        const auto r = detail::reduceQuarterTurns (x, q);

        switch (((q % 4) + 4) % 4)
        {
            case 0:  return  detail::cosSeries (r);
            case 1:  return -detail::sinSeries (r);
            case 2:  return -detail::cosSeries (r);
            default: return  detail::sinSeries (r);
        }
    }

    inline double tan (double x)  { return sin (x) / cos (x); }

    inline double atan (double x)
    {
        // Halve the angle twice (atan z = 2 atan (z / (1 + sqrt (1 + z^2)))), then a series.
        const bool inverted = std::fabs (x) > 1.0;
        auto z = inverted ? 1.0 / x : x;

        for (int i = 0; i < 2; ++i)
            z = z / (1.0 + std::sqrt (1.0 + z * z));

        const auto z2 = z * z;
        double power = z, sum = 0.0;

        for (int n = 0; n < 16; ++n)
        {
            sum += (n % 2 == 0 ? power : -power) / (2 * n + 1);
            power *= z2;
        }

        const auto angle = 4.0 * sum;

        if (! inverted)
            return angle;

        return (x > 0.0 ? pi / 2 : -pi / 2) - angle;
    }

    inline double atan2 (double y, double x)
    {
        if (x > 0.0)  return atan (y / x);
        if (x < 0.0)  return y >= 0.0 ? atan (y / x) + pi : atan (y / x) - pi;
        if (y > 0.0)  return pi / 2;
        if (y < 0.0)  return -pi / 2;
        return 0.0;
    }
}

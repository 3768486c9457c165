#pragma once
// How BuildProjection computes its entries, for the projection's tests and
// benchmark; the viewer always takes the host's road.

#include <cstdint>

enum class ProjectionRoad {
    // The double-precision fast road where the host evaluates doubles as
    // IEEE binary64, and extended precision (the hardware's where long double
    // is the x87 format, else integers) where that road is in doubt.
    kHost,
    // As kHost, but the doubted entries and every row's radius in integers.
    kIntegersForDoubts,
    // Every entry and radius in integers.
    kIntegersForAll,
};

void BuildProjection(ProjectionRoad road);

// a x b + c as the projection's code is compiled: two roundings, never one.
double ProjectionMultiplyAdd(double a, double b, double c);

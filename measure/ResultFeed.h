#pragma once
// Where finished results go besides the PLC: every object the volume thread
// has computed and every diameter or single measurement a cross-section worker
// has made, whether or not a PLC is attached. A feed (the plant's message
// broker link) takes them from the measuring threads and must return at once:
// it copies what it needs and does its own waiting elsewhere.
#include "measure/ResultRecords.h"

#include <cstdint>

namespace tarvix {

// One computed object of a measure way.
struct structObjectResult {
    int Way = 0;
    int Index = 0;       // object record 0..9
    int RasterCount = 0; // resampled cross-sections
    double Volume = 0.0;
    double Length = 0.0;
    double StartPosition = 0.0;
    double EndPosition = 0.0;
    int32_t MeanIntensity[4] = {};
    bool Empty = false;      // too few cross-sections for a volume
    bool Incomplete = false; // measuring was interrupted while it passed
};

class IResultFeed {
public:
    virtual ~IResultFeed() = default;
    // The volume thread of `result.Way` has computed an object.
    virtual void ObjectMeasured(const structObjectResult& result) = 0;
    // A cross-section worker of `way` has made a diameter (or single)
    // measurement; `count` values of `record` are used.
    virtual void MeasurementMade(int way, bool diameter, const structMeasurementRecord& record,
                                 int count) = 0;
};

} // namespace tarvix

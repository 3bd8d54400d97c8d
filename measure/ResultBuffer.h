#pragma once
// Per-way object results: the cross-section entries of up to ten objects and
// the volume calculation that turns one object's entries into volume and length.
#include <atomic>
#include <cstdint>
#include <ctime>

#include "measure/ObjectDetection.h"
#include "measure/ResultRecords.h"
#include "measure/ResultsFile.h"

namespace tarvix {

inline constexpr int kMaxEntriesPerObject = 2400;
inline constexpr int kObjectsPerWay = 10;

// One cross-section of an object. A sequence number of 0 marks an empty entry.
struct structAreaEncoderAndIndex {
    double Area;       // mm^2
    double Position;   // encoder count read as unsigned 32-bit, or the time value
    uint64_t Sequence; // snapshot sequence number
    int32_t PointCount;
};

// Everything collected for one object of a way.
struct structObjectAccumulator {
    structAreaEncoderAndIndex Entries[kMaxEntriesPerObject]; // one per good snapshot
    structAreaEncoderAndIndex Raster[kMaxEntriesPerObject];  // resampled: area, step number
    double Volume;
    double Length;
    int32_t MeanIntensity[4];
    uint32_t Intensities[4][kMaxEntriesPerObject]; // per scanner, beside the entry of that index
    bool Empty;                                    // too few entries: the record was cleared
    bool Incomplete;  // measuring of the way was interrupted while the object passed
    bool VolumeReady; // volume and length are computed
    double StartPosition;
    double EndPosition;
};

// The settings that scale positions into the raster along the conveyor.
struct VolumeParameters {
    double EncoderResolution = 0.5;    // raster step in mm
    double EncoderCoef = 1.0;          // mm per encoder count (0 reads as 1.0)
    int RadioGroupEncoderOderTime = 1; // 0 = encoder, 1 = time

    // Scale from positions to millimetres: EncoderCoef in encoder mode, else 1.0.
    double Scale() const;
};

class CResultBuffer {
public:
    CResultBuffer();

    // Temperatures of scanners 0..3 of the latest profile (written by the manager).
    std::atomic<int32_t> Temperatures[4];
    structObjectAccumulator Objects[kObjectsPerWay];

    // Object start and end of the way (under the way's fill lock).
    CWayObjectTracker Detection;
    // The way's results file (diameter and single measurements), under the
    // way's cs_for_saving_in_meas_thread.
    CResultsFile ResultsFile;

    // Sorts object k by sequence, resamples its areas on the raster and stores
    // volume and length. Returns the raster count, 0 when nothing was computed
    // (k out of range, too few entries, raster too long).
    int32_t CalculateVolume(unsigned k, const VolumeParameters& p);

    // Resamples the areas of entries first..last (sorted by sequence) of object
    // k on an even raster of step EncoderResolution into its Raster array.
    // Returns the count, or 0 when the raster would need 2400 values or more.
    int32_t CorrectRasterOfResultArray(int k, int first, int last, const VolumeParameters& p);

    void ClearObject(unsigned k);
    void ClearAll();
};

// Fills the result server's record for object `index` from a computed object.
// `n` is the raster count returned by CalculateVolume; `now` the local time of day.
void BuildObjectRecord(structObjectRecord& rec, int index, const structObjectAccumulator& obj,
                       int32_t n, const VolumeParameters& p, const int32_t temperatures[4],
                       int sizeOfMedian, const std::tm& now);

} // namespace tarvix

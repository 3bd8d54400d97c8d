#pragma once
// What the measuring threads hand to the displays: the live 2D picture, the
// 3D view and the value-over-time diagrams. The measure manager and the
// cross-section workers call these from their own threads; an implementation
// never blocks them (no wait for the main thread, at most a short lock around
// a copy into storage allocated once) and knows nothing of the measuring
// threads. The program hands every measuring thread all three (DisplaySinks);
// a station without a screen hands the `CNo...` sinks, so a display that
// nobody connected is a compile error, not a silent no-op.
#include <complex>
#include <cstdint>
#include <vector>

#include "measure/MeasuringMethods.h"

namespace tarvix {

// The live 2D picture.
class ILivePictureSink {
public:
    virtual ~ILivePictureSink() = default;

    // Measure manager: the transformed corners of scanner `scanner`'s
    // measuring range (only for scanners whose ranges are shown), then the
    // merged profile of the accepted snapshot: `count` points, point k of
    // scanner s at s * 1280 + k, (0, 0) for no point.
    virtual void ShowScannerRange(int scanner, const std::complex<double> corners[4]) = 0;
    virtual void ShowLiveProfile(const std::complex<double>* points, int count) = 0;

    // Cross-section workers of way `way`: the contour of the latest
    // cross-section (`flat`: the flat contour path), cleared results, and the
    // results of the other methods. A null pointer clears that drawing.
    virtual void ShowContour(int way, const std::vector<std::complex<double>>& contour,
                             bool flat) = 0;
    virtual void ClearResultDisplay(int way) = 0;
    virtual void ShowProofCheck(int way, const structProofCheckResult& r) = 0;
    // Diameter, smallest and largest diameter, centre X and Z.
    virtual void ShowDiameterCircle(int way, const double* values5) = 0;
    virtual void ShowSingleMeasurement(int way, const structSingleMeasDataForDrawing* d) = 0;
};

// The 3D view's snapshot ring.
class I3DViewSink {
public:
    virtual ~I3DViewSink() = default;

    // Whether the view exists, and whether it draws (exists and not paused).
    virtual bool View3DExists() const = 0;
    virtual bool View3DDrawing() const = 0;
    // Measure manager: adds one way's points of the current snapshot to the
    // collection, then hands the collection over with the travelled distance.
    virtual void Append3D(int way, const std::complex<double>* points, const uint8_t* intensities,
                          int count) = 0;
    virtual void Hand3D(double travel) = 0;
    // Deletes the model (the conveyor went backwards, a new object starts).
    virtual void Delete3DModel() = 0;
};

// The value-over-time diagrams, one per measure way.
class IDiagramSink {
public:
    virtual ~IDiagramSink() = default;

    // A cross-section worker's value of way `way` (area, diameter, ...).
    virtual void AddDiagramValue(int way, double value) = 0;
    // A worker starts a new history of its way.
    virtual void ClearDiagram(int way) = 0;
    // The manager starts new histories on every way.
    virtual void ClearDiagrams() = 0;
};

// The three displays as the program hands them to a measuring thread; they
// outlive it.
struct DisplaySinks {
    ILivePictureSink& LivePicture;
    I3DViewSink& View3D;
    IDiagramSink& Diagrams;
};

// The sinks of a station without a screen: they take everything and show
// nothing.
class CNoLivePicture final : public ILivePictureSink {
public:
    void ShowScannerRange(int, const std::complex<double>[4]) override {}
    void ShowLiveProfile(const std::complex<double>*, int) override {}
    void ShowContour(int, const std::vector<std::complex<double>>&, bool) override {}
    void ClearResultDisplay(int) override {}
    void ShowProofCheck(int, const structProofCheckResult&) override {}
    void ShowDiameterCircle(int, const double*) override {}
    void ShowSingleMeasurement(int, const structSingleMeasDataForDrawing*) override {}
};

class CNo3DView final : public I3DViewSink {
public:
    bool View3DExists() const override { return false; }
    bool View3DDrawing() const override { return false; }
    void Append3D(int, const std::complex<double>*, const uint8_t*, int) override {}
    void Hand3D(double) override {}
    void Delete3DModel() override {}
};

class CNoDiagrams final : public IDiagramSink {
public:
    void AddDiagramValue(int, double) override {}
    void ClearDiagram(int) override {}
    void ClearDiagrams() override {}
};

// All three sinks of a station without a screen.
struct CNoDisplays {
    CNoLivePicture LivePicture;
    CNo3DView View3D;
    CNoDiagrams Diagrams;
};

} // namespace tarvix

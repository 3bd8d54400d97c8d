#pragma once
// Reading and writing settings fields through one key list: the same
// Exchange...(io) function loads with an IniReader and saves with an IniWriter,
// so a key is never read under one name and written under another.
#include "config/Regions.h"
#include "config/Setting.h"
#include "platform/IniFile.h"

#include <string>
#include <string_view>

namespace tarvix::settings_io {

inline std::string Key(std::string_view base, int index) {
    return std::string(base) + std::to_string(index);
}

inline std::string Key(std::string_view base, int first, int second) {
    return std::string(base) + std::to_string(first) + std::to_string(second);
}

class IniReader {
public:
    static constexpr bool kLoading = true;
    explicit IniReader(const TCustomIniFile& ini) : ini_(ini) {}
    const TCustomIniFile& ini() const { return ini_; }

    void Int(std::string_view s, std::string_view k, Setting<int>& f, int def) {
        f = ini_.ReadInteger(s, k, def);
    }
    void Bool(std::string_view s, std::string_view k, Setting<bool>& f, bool def) {
        f = ini_.ReadBool(s, k, def);
    }
    void Float(std::string_view s, std::string_view k, Setting<double>& f, double def) {
        f = ini_.ReadFloat(s, k, def);
    }
    void Str(std::string_view s, std::string_view k, Setting<std::string>& f,
             const std::string& def) {
        f = ini_.ReadString(s, k, def);
    }

private:
    const TCustomIniFile& ini_;
};

class IniWriter {
public:
    static constexpr bool kLoading = false;
    explicit IniWriter(TCustomIniFile& ini) : ini_(ini) {}
    TCustomIniFile& ini() { return ini_; }

    void Int(std::string_view s, std::string_view k, const Setting<int>& f, int) {
        ini_.WriteInteger(s, k, f);
    }
    void Bool(std::string_view s, std::string_view k, const Setting<bool>& f, bool) {
        ini_.WriteBool(s, k, f);
    }
    void Float(std::string_view s, std::string_view k, const Setting<double>& f, double) {
        ini_.WriteFloat(s, k, f);
    }
    void Str(std::string_view s, std::string_view k, const Setting<std::string>& f,
             const std::string&) {
        ini_.WriteString(s, k, f.load());
    }

private:
    TCustomIniFile& ini_;
};

// The region keys, the same in the settings file and the job files.
TPolygon ReadPolygon(const TCustomIniFile& ini, std::string_view countKey, std::string_view xBase,
                     std::string_view zBase, int prefix = -1);
void WritePolygon(TCustomIniFile& ini, const TPolygon& polygon, std::string_view countKey,
                  std::string_view xBase, std::string_view zBase, int prefix = -1);
// Replaces the edited polygon and all four calibration and measuring areas;
// areas beyond the stored counts become empty.
void ReadRegions(const TCustomIniFile& ini, TSettingsRegions& regions);
// The edited polygon, then the measuring areas, then the calibration areas,
// all four of each.
void WriteRegions(TCustomIniFile& ini, const TSettingsRegions& regions);

// The sixteen diameter bands (tolerances and warning ranges of the average,
// smallest and largest diameter and of the ovality). They stand in the settings
// file and again in every job file, under the same keys.
template <class Io, class S> void ExchangeDiameterBands(Io& io, std::string_view section, S& s) {
    io.Float(section, "AverageDiamLowerTolerance", s.AverageDiamLowerTolerance, 0.0);
    io.Float(section, "AverageDiamUpperTolerance", s.AverageDiamUpperTolerance, 0.0);
    io.Float(section, "AverageDiamWarningLowerRange", s.AverageDiamWarningLowerRange, 0.0);
    io.Float(section, "AverageDiamWarningUpperRange", s.AverageDiamWarningUpperRange, 0.0);
    io.Float(section, "MinDiamLowerTolerance", s.MinDiamLowerTolerance, 0.0);
    io.Float(section, "MinDiamUpperTolerance", s.MinDiamUpperTolerance, 0.0);
    io.Float(section, "MinDiamWarningLowerRange", s.MinDiamWarningLowerRange, 0.0);
    io.Float(section, "MinDiamWarningUpperRange", s.MinDiamWarningUpperRange, 0.0);
    io.Float(section, "MaxDiamLowerTolerance", s.MaxDiamLowerTolerance, 0.0);
    io.Float(section, "MaxDiamUpperTolerance", s.MaxDiamUpperTolerance, 0.0);
    io.Float(section, "MaxDiamWarningLowerRange", s.MaxDiamWarningLowerRange, 0.0);
    io.Float(section, "MaxDiamWarningUpperRange", s.MaxDiamWarningUpperRange, 0.0);
    io.Float(section, "OvalityLowerTolerance", s.OvalityLowerTolerance, 0.0);
    io.Float(section, "OvalityUpperTolerance", s.OvalityUpperTolerance, 0.0);
    io.Float(section, "OvalityWarningLowerRange", s.OvalityWarningLowerRange, 0.0);
    io.Float(section, "OvalityWarningUpperRange", s.OvalityWarningUpperRange, 0.0);
}

} // namespace tarvix::settings_io

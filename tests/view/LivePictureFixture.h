#pragma once
// Settings in a temporary config dir (defaults, job 0) for the live picture's
// tests, with the measuring method chosen through the selector as the
// operator would.
#include "config/ProgramSettings.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tarvix::testing {

struct LivePictureSettings {
    LivePictureSettings() : settings(std::make_shared<TDlgProgramSettings>(dir.path())) {
        settings->LoadSettings();
    }

    // Types 1, 2 and 4 are offered by the selector.
    void SetMeasuringType(int type) {
        const auto items = settings->GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (settings->MeasuringTypeOfName(items[i]) == type)
                settings->SetMethodSelectorPosition(static_cast<int>(i));
        ASSERT_EQ(settings->GetCurrentMeasuringType(), type);
    }

    test_support::TempDir dir{"tarvix_picture"};
    std::shared_ptr<TDlgProgramSettings> settings;
};

} // namespace tarvix::testing

#include "measure/MeasureStores.h"

#include "config/ProgramSettings.h"

namespace tarvix {

CMeasureStores::CMeasureStores(std::string configDir)
    : DlgProgramSettings(std::make_shared<TDlgProgramSettings>(configDir)),
      configDir_(std::move(configDir)) {
    // The buffers come zeroed from their allocation: every slot free, every
    // record empty, every reset flag clear.
    for (size_t i = 0; i < ConstXArray.size(); ++i)
        ConstXArray[i] = static_cast<double>(i);
    for (auto& modules : MeasureModules)
        modules = std::make_unique<CMeasureModules>(DlgProgramSettings, cs_for_vectors);
}

CMeasureStores::~CMeasureStores() = default;

} // namespace tarvix

#include "core/Program.h"

#include "measure/MeasureManager.h"
#include "measure/MeasureThread.h"
#include "measure/VolumeMeasureThread.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"
#include "view/XTDiagrammThread.h"

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {
// Terminates a thread, waits for it, frees it and clears its pointer; a null
// pointer is left alone. Returns whether there was a thread.
template <typename T> bool StopAndFree(std::atomic<T*>& slot) {
    T* thread = slot.load();
    if (!thread)
        return false;
    thread->Terminate();
    thread->WaitFor();
    slot = nullptr;
    delete thread;
    return true;
}
} // namespace

Program::Program(std::string configDir) : configDir_(std::move(configDir)) {
    // The buffers come zeroed from their allocation: every slot free, every
    // record empty, every reset flag clear.
    for (size_t i = 0; i < ConstXArray.size(); ++i)
        ConstXArray[i] = static_cast<double>(i);
    for (auto& link : pQ3LNFormScanner)
        link = new TpQ3LNFormScanner(*this);
}

Program::~Program() {
    for (int i = 0; i < kMaxWays; ++i)
        DeleteTCPThreads(i);
    for (auto& link : pQ3LNFormScanner)
        delete link.exchange(nullptr);
}

void Program::Log(const std::string& entry) {
    spdlog::debug("life cycle: {}", entry);
    lifeCycleLog_.push_back(entry);
}

void Program::ResetForSynchronisedStart() {
    ProfileHandOffView().ResetForSynchronisedStart();
    if (CMeasureManager* manager = MeasureManagerThread.load()) {
        manager->ReadPosition = 0;
        manager->LastEncoder = 0;
    }
}

void Program::CreateScannerThread() {
    if (StopAndFree(ScannerControlThread))
        Log("stop ScannerControlThread");
    auto* thread = new CScannerThread(*this);
    ScannerControlThread = thread;
    Log("create ScannerControlThread");
    thread->Start();
}

void Program::DeleteScannerThread() {
    if (StopAndFree(ScannerControlThread))
        Log("stop ScannerControlThread");
}

void Program::CreateTCPThreads(int loopPort, int resultPort, int index) {
    if (index < 0 || index >= kMaxWays || TcpServerLoopThreads[index].load())
        return;
    auto* loop = new CTcpServerLoopThread(*this);
    loop->Port = loopPort;
    loop->ServerIndex = index;
    TcpServerLoopThreads[index] = loop;
    Log("create TcpServerLoopThreads[" + std::to_string(index) + "]");
    loop->Start();

    auto* result = new CTcpServerResultThread(*this);
    result->ServerIndex = index;
    result->Port = resultPort;
    TcpServerResultThreads[index] = result;
    Log("create TcpServerResultThreads[" + std::to_string(index) + "]");
    result->Start();
}

void Program::DeleteTCPThreads(int index) {
    if (index < 0 || index >= kMaxWays)
        return;
    if (StopAndFree(TcpServerLoopThreads[index]))
        Log("stop TcpServerLoopThreads[" + std::to_string(index) + "]");
    if (StopAndFree(TcpServerResultThreads[index]))
        Log("stop TcpServerResultThreads[" + std::to_string(index) + "]");
}

void Program::DeleteDrawingThread() {
    if (StopAndFree(DrawingThread))
        Log("stop DrawingThread");
}

void Program::DeleteOpenGLThread() {
    if (CThread* thread = OpenGLThread.load())
        thread->Resume();
    if (StopAndFree(OpenGLThread))
        Log("stop OpenGLThread");
}

} // namespace tarvix

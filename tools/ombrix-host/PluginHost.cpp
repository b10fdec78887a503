/*
 * Owns one module instance from creation to deletion and moves audio and text across its boundary.
 * Connect hands the instance a buffer that Process refills from its source before each Execute,
 * after which Output gives the results in place. State and history pass through string streams,
 * whose failure becomes a Failure, except in LoadHistory, which returns the module's own verdict.
 */
#include "PluginHost.h"

#include "Failure.h"
#include "Interrupt.h"
#include "ModuleLibrary.h"

#include <FL/Fl_Window.H>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {
// Far more than any state; keeps a device or a wrong file from filling memory.
constexpr size_t MaxTextFile = 16 * 1024 * 1024;
} // namespace

PluginHost::PluginHost(const ModuleLibrary& module, int blockSize, int rate) : m_Module(module) {
    m_Host.BlockSize = blockSize;
    m_Host.Setting1 = 0;
    m_Host.Setting2 = 0;
    m_Host.SampleRate = rate;
    m_Host.Setting3 = 0;
    m_Host.Setting4 = 0;
    m_Plugin = module.CreateInstance();
    m_Info = &m_Plugin->Initialise(&m_Host);
    const PluginInfo& info = *m_Info;
    // A negative count would turn into a huge size in the resize below. Zero passes, so a module
    // may have no inputs or no outputs.
    if (info.NumInputs < 0 || info.NumInputs > MaxPorts || info.NumOutputs < 0 ||
        info.NumOutputs > MaxPorts)
        throw Failure(module.Path() + " describes " + std::to_string(info.NumInputs) +
                      " inputs and " + std::to_string(info.NumOutputs) + " outputs");
    m_Inputs.resize(static_cast<size_t>(info.NumInputs));
}

PluginHost::~PluginHost() {
    // The editor first: its destructor lets the toolkit run once, and a draw then would ask the
    // instance for its values.
    delete m_Editor;
    // m_Inputs, which owns the buffers, is destroyed only after this body, so the instance is
    // detached from them while they still exist.
    for (size_t k = 0; k < m_Inputs.size(); k++)
        m_Plugin->SetInput(static_cast<unsigned>(k), nullptr);
    delete m_Plugin;
}

std::string PluginHost::InputLabel(int n) const {
    return static_cast<size_t>(n) < m_Info->PortTips.size() ? m_Info->PortTips[n] : "";
}

std::string PluginHost::OutputLabel(int n) const {
    // PortTips holds the inputs' labels first: with 2 inputs, output 0 takes index 2.
    const size_t i = static_cast<size_t>(m_Info->NumInputs + n);
    return i < m_Info->PortTips.size() ? m_Info->PortTips[i] : "";
}

void PluginHost::Connect(int input, std::unique_ptr<Source> source) {
    Input& in = m_Inputs.at(static_cast<size_t>(input));
    in.Buffer = std::make_unique<Sample>(m_Host.BlockSize);
    in.Signal = std::move(source);
    m_Plugin->SetInput(static_cast<unsigned>(input), in.Buffer.get());
}

void PluginHost::LoadState(const std::string& text, const std::string& path) {
    std::istringstream in(text);
    m_Plugin->StreamIn(in);
    // Reading to the very end may set only the end-of-file bit, which fail() ignores, so a fully
    // consumed text is still accepted.
    if (in.fail())
        throw Failure("state file " + path + " is not a state that " + m_Module.Path() +
                      " can read");
}

std::string PluginHost::SaveState() {
    std::ostringstream out;
    m_Plugin->StreamOut(out);
    if (!out)
        throw Failure(m_Module.Path() + " could not write its state");
    return out.str();
}

bool PluginHost::HasHistory() const {
    return m_Module.StreamOutHistory() != nullptr;
}

std::string PluginHost::SaveHistory() {
    std::ostringstream out;
    // The export's pointer is called unchecked, so HasHistory must be true first.
    m_Module.StreamOutHistory()(m_Plugin, out);
    if (!out)
        throw Failure(m_Module.Path() + " could not write its history");
    return out.str();
}

bool PluginHost::LoadHistory(const std::string& text) {
    std::istringstream in(text);
    return m_Module.StreamInHistory()(m_Plugin, in);
}

void PluginHost::Process() {
    for (Input& in : m_Inputs) {
        if (!in.Signal)
            continue;
        in.Signal->Read(in.Buffer->m_Data, m_Host.BlockSize);
        in.Buffer->m_IsEmpty = false;
    }
    m_Plugin->Execute();
}

const float* PluginHost::Output(int n) {
    Sample* s = nullptr;
    // A buffer shorter than a block counts as none, because callers may read a whole block from
    // the pointer.
    if (!m_Plugin->GetOutput(static_cast<unsigned>(n), &s) || !s || !s->m_Data ||
        s->GetLength() < m_Host.BlockSize)
        return nullptr;
    return s->m_Data;
}

std::string ReadTextFile(const std::string& path, const std::string& what) {
    // A FIFO waits for its writer, a terminal or a stalled writer for more.
    ExitOnInterrupt waiting;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure("cannot read " + what + " " + path + ": " + std::strerror(errno));
    struct stat st;
    // A directory can be opened for reading, so it is caught here, before the first read.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        throw Failure("cannot read " + what + " " + path + ": " + std::strerror(EISDIR));
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may overwrite errno, so the read's error is kept for the message.
            const int err = errno;
            close(fd);
            throw Failure("cannot read " + what + " " + path + ": " + std::strerror(err));
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<size_t>(n));
        // Tested after each append: exactly 16 MiB passes, and the text outgrows that by at most
        // one 64 KiB buffer.
        if (text.size() > MaxTextFile) {
            close(fd);
            throw Failure("cannot read " + what + " " + path + ": larger than " +
                          std::to_string(MaxTextFile / (1024 * 1024)) + " MiB");
        }
    }
    close(fd);
    return text;
}

} // namespace host

// ombrix-host info: what a module says about itself, as text or JSON.
#include "Info.h"
#include "Args.h"
#include "Failure.h"
#include "ModuleLibrary.h"
#include "PluginHost.h"
#include "XpmIcon.h"

#include <iostream>

namespace host {

const char* const InfoHelp =
    R"(usage: ombrix-host info MODULE.so [--json]

Loads the module and prints its name, type number, editor size, every port with
its label, and the size and colour count of its icon (after checking the icon's
XPM data), or "icon: none" for a module without one.

  --json   print one JSON object instead of text
)";

namespace {

// Builds a quoted JSON string one byte at a time. Quotes, backslashes and control characters are
// escaped, since JSON allows none of them bare inside a string; an empty text gives just the two
// quotes.
std::string Json(const std::string& s) {
    std::string out = "\"";
    // Unsigned matters: where plain char is signed, a byte from 0x80 up would be negative, pass
    // the test against 0x20 below and be escaped as a control character.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays UTF-8.
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

} // namespace

// Loading, the icon check and creating the instance all come before the first output, so a Failure
// from any of them leaves standard output empty rather than holding half an object.
int InfoCommand(const std::vector<std::string>& argv) {
    const ParsedArgs args = ParseArgs(argv, {{"json", false, false}});
    if (args.Help) {
        std::cout << InfoHelp;
        return 0;
    }
    const std::string& modulePath = args.Module();
    ModuleLibrary module(modulePath);
    // Empty for a module without an icon, which is printed as null in JSON and as "none" in text.
    const std::optional<XpmSummary> icon = CheckXpm(module.Icon());
    // Editor size, ports and labels are read from a live instance, so one is created even though
    // no block is processed here.
    PluginHost instance(module, DefaultBlockSize, DefaultRate);
    const PluginInfo& info = instance.Info();
    const int type = module.TypeNumber();
    const std::string name = instance.Plugin().GetName();

    if (args.Has("json")) {
        std::cout << "{\"name\":" << Json(name) << ",\"type\":" << type
                  << ",\"editor\":{\"width\":" << info.Width << ",\"height\":" << info.Height
                  << "},\"inputs\":[";
        // Labels are indexed from 0 but ports are shown from 1. The comma goes before every entry
        // except the first, so two inputs give ports 1 and 2 with one comma between, and no inputs
        // give an empty array.
        for (int k = 0; k < info.NumInputs; k++)
            std::cout << (k ? "," : "") << "{\"port\":" << k + 1
                      << ",\"label\":" << Json(instance.InputLabel(k)) << "}";
        std::cout << "],\"outputs\":[";
        for (int k = 0; k < info.NumOutputs; k++)
            std::cout << (k ? "," : "") << "{\"port\":" << k + 1
                      << ",\"label\":" << Json(instance.OutputLabel(k)) << "}";
        std::cout << "],\"icon\":";
        if (icon)
            std::cout << "{\"width\":" << icon->Width << ",\"height\":" << icon->Height
                      << ",\"colours\":" << icon->Colours << "}";
        else
            std::cout << "null";
        std::cout << "}\n";
        return 0;
    }
    std::cout << "name: " << name << "\n"
              << "type: " << type << "\n"
              << "editor: " << info.Width << " x " << info.Height << "\n"
              << "inputs: " << info.NumInputs << "\n";
    for (int k = 0; k < info.NumInputs; k++)
        std::cout << "  " << k + 1 << ": " << instance.InputLabel(k) << "\n";
    std::cout << "outputs: " << info.NumOutputs << "\n";
    for (int k = 0; k < info.NumOutputs; k++)
        std::cout << "  " << k + 1 << ": " << instance.OutputLabel(k) << "\n";
    if (icon)
        std::cout << "icon: " << icon->Width << " x " << icon->Height << ", " << icon->Colours
                  << " colours\n";
    else
        std::cout << "icon: none\n";
    return 0;
}

} // namespace host

// The module on its own: this program plays the host's part. It connects no inputs and plays no
// sound; it shows the editor and alternates block processing with GUI events until the editor is
// closed.
#include "dendrel/dendrel.h"
#include "framework/OmbrixPluginGUI.h"

#include <FL/Fl.H>

int main() {
    Fl::visual(FL_DOUBLE);

    HostInfo Info;
    Info.BlockSize = 256;
    Info.SampleRate = 44100;
    Info.AudioDevice = "/dev/dsp";
    Info.MidiDevice = "/dev/midi";
    Info.Setting3 = 1;
    Info.Setting4 = 100;

    OmbrixPlugin* module = new dendrel;
    module->Initialise(&Info);
    // The editor lives until the program ends: the module never deletes it.
    module->CreateGUI()->show();

    // Unpaced: blocks run as fast as the loop goes, each ending with its own Fl::check().
    while (Fl::check())
        module->Execute();

    delete module;
    return 0;
}

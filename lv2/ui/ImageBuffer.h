// A view's picture on the client: one 32-bit word a pixel, 0x00RRGGBB, and the way to put it on
// the window. Where the X server keeps 24-bit colour in that layout the words go out as they are,
// through memory shared with the server when it offers that (nothing crosses the socket but the
// request), else inside the request; any other server gets FLTK's red, green, blue image.
//
// Allocates in Resize only; Put allocates nothing. Runs on the GUI thread, with FLTK's display
// open.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ImageBuffer {
public:
    ImageBuffer();
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Makes room for w x h pixels; their contents are undefined until written. A size of 0
    // keeps nothing. sharedOnly keeps nothing either where the pixels cannot be shared with the
    // server: copying them through the socket costs more than drawing the picture there.
    void Resize(int w, int h, bool sharedOnly = false);
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    uint32_t* Data() { return m_Data; }
    const uint32_t* Data() const { return m_Data; }

    // Puts the part x, y, w, h of the picture at dx, dy of FLTK's current drawable, inside its
    // clip region.
    void Put(int x, int y, int w, int h, int dx, int dy);

    // How the pixels go out: "shared memory", "request" or "FLTK image".
    const char* Path() const;
    bool SharesMemory() const { return m_Shared != nullptr; }
    // For tests: false has Resize act as on a server that offers no shared memory.
    static void AllowSharing(bool allowed);

private:
    void Release();

    int m_Width = 0;
    int m_Height = 0;
    uint32_t* m_Data = nullptr;
    std::vector<uint32_t> m_Heap;
    std::vector<unsigned char> m_Bytes;
    // Shared with the server: the image header and the segment, kept apart from Xlib's macros.
    struct Shared;
    std::unique_ptr<Shared> m_Shared;
    bool m_Words = false;
};

// A view's picture on the client: one 32-bit word a pixel, 0x00RRGGBB, in memory shared with the
// X server, so that nothing crosses the socket but the request to put it on the window. Only
// where the server offers that and keeps 24-bit colour in that layout: elsewhere copying the
// pixels costs more than drawing the picture there, and the buffer keeps nothing.
//
// Allocates in Resize only; Put allocates nothing. Runs on the GUI thread, with FLTK's display
// open.
#pragma once

#include <cstdint>
#include <memory>

class ImageBuffer {
public:
    ImageBuffer();
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Makes room for w x h pixels shared with the server; their contents are undefined until
    // written. A size of 0, or a server that cannot share them, keeps nothing.
    void Resize(int w, int h);
    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    uint32_t* Data() { return m_Data; }
    const uint32_t* Data() const { return m_Data; }

    // Puts the part x, y, w, h of the picture at dx, dy of FLTK's current drawable, inside its
    // clip region.
    void Put(int x, int y, int w, int h, int dx, int dy);

    bool SharesMemory() const { return m_Shared != nullptr; }
    // For tests: false has Resize act as on a server that offers no shared memory.
    static void AllowSharing(bool allowed);

private:
    void Release();

    int m_Width = 0;
    int m_Height = 0;
    uint32_t* m_Data = nullptr;
    // Shared with the server: the image header and the segment, kept apart from Xlib's macros.
    struct Shared;
    std::unique_ptr<Shared> m_Shared;
};

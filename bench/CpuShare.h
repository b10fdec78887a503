// CPU time of this process and of the X server it draws on, between Start and Stop, as shares
// of one core: what drawing at a frame rate costs the machine, the server's part included. The
// server is found by its display number on its command line (as xvfb-run starts it), or named by
// DENDREL_X_SERVER_PID.
#pragma once

// The CPU time of a process, all its threads, in seconds; -1 when it cannot be read.
double CpuSeconds(long pid);
// A monotonic clock, in seconds.
double WallSeconds();

class CpuShare {
public:
    CpuShare();
    // Whether the X server's process was found; without it only the client's share is known.
    bool HaveServer() const { return m_Server > 0; }

    void Start();
    void Stop();
    // Shares of one core over the last Start..Stop, 0.01 for 1 %.
    double Client() const { return m_Client; }
    double Server() const { return m_ServerShare; }
    // The length of the last Start..Stop, in seconds.
    double Wall() const { return m_Span; }

private:
    long m_Server = 0;
    double m_Wall = 0, m_Self = 0, m_ServerCpu = 0;
    double m_Client = 0, m_ServerShare = 0, m_Span = 0;
};

#pragma once

#include <memory>
#include <string>
#include <sys/types.h>

/// A virtual X display of the test's own, on a display number the server picks free, pointed
/// at by DISPLAY while it lives. Tests that need a window skip, with the reason, only when
/// no such server can start.
class XvfbDisplay {
public:
    /// Starts the server and waits until it takes connections; null, with whyNot filled in,
    /// when Xvfb is missing or does not come up.
    static std::unique_ptr<XvfbDisplay> Start(std::string& whyNot);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    /// ":N".
    [[nodiscard]] const std::string& Name() const { return name; }

private:
    XvfbDisplay(pid_t server, std::string name);

    pid_t server;
    std::string name;
    std::string previousDisplay;
    bool hadDisplay = false;
};

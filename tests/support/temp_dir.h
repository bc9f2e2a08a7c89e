#pragma once

#include <filesystem>

/// A fresh folder under the system's temporary folder, removed with everything in it when
/// the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const { return path; }
    [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& child) const { return path / child; }

private:
    std::filesystem::path path;
};

/// The source tree (for assets) and the build tree (for generated assets and binaries).
std::filesystem::path SourceDir();
std::filesystem::path BuildDir();

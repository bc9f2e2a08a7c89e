#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

/// A self-signed certificate and its key, made at test time with the openssl tool so no
/// key material lives in the tree. Valid for 127.0.0.1 and localhost unless told otherwise.
struct TestCertificate {
    std::filesystem::path certificate;
    std::filesystem::path key;

    /// Makes the pair in `folder`; false when the tool failed. `subjectAltName` is in the
    /// tool's own form ("IP:127.0.0.1,DNS:localhost").
    bool Make(const std::filesystem::path& folder, const std::string& subjectAltName = "IP:127.0.0.1,DNS:localhost")
    {
        certificate = folder / "test-cert.pem";
        key = folder / "test-key.pem";
        // The program and its arguments go straight to the tool, without a shell.
        std::vector<std::string> arguments {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
            "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=songquiz test",
            "-addext", "subjectAltName=" + subjectAltName, "-keyout", key.string(), "-out", certificate.string()};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return false;
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 && std::filesystem::exists(certificate)
            && std::filesystem::exists(key);
    }
};

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KeyValueStore;
class PlatformBridge;
class Random;
class WallClock;

/// Who this installation and this user are to the servers and the trackers, the clock in
/// milliseconds, and two small text helpers. Identity values are read from the store (and the
/// phone side) on each call, never cached, so a test that edits the store sees the change.
class GameUtils {
public:
    /// The store key of the installation id.
    static constexpr std::string_view CommonUtils_UDID = "__CommonUtils_UDID___";
    static constexpr std::string_view AccountKey = "zelvo_account";
    static constexpr std::string_view UserLabelKey = "userLabel";

    /// The installation id: a GUID, "-", and the milliseconds since 1970 when it was made.
    /// Made and stored on first use; a stored text of another form (empty, damaged, or one that
    /// could not go into a request header) is made anew, with a warning.
    [[nodiscard]] static std::string GetUDID(KeyValueStore& store, const WallClock& clock, Random& random);
    /// Whether text has the installation id's form: a hyphenated GUID (hex digits of either
    /// case), "-", and up to 19 decimal digits.
    [[nodiscard]] static bool IsUDID(std::string_view text);
    /// The analytics account: the phone's Android ID, else a GUID of 32 hex digits made once
    /// and kept in the store.
    [[nodiscard]] static std::string GetAccount(KeyValueStore& store, PlatformBridge& bridge, Random& random);
    [[nodiscard]] static std::string GetUserLabel(const KeyValueStore& store);

    /// Milliseconds from 1970-01-01 00:00 UTC to now, fraction dropped.
    [[nodiscard]] static std::int64_t CurrentTimeMillis(const WallClock& clock);

    enum class GuidForm { Hyphenated, Digits };
    /// A random (version 4) GUID in lower case: 36 characters with hyphens, or 32 digits.
    [[nodiscard]] static std::string NewGuid(Random& random, GuidForm form);

    /// {"k": "v","k2": "v2"}: entries in the given order, values always written as strings, keys
    /// and values escaped as JSON strings.
    [[nodiscard]] static std::string DictionaryToJson(const std::vector<std::pair<std::string, std::string>>& entries);
    /// The text with its first character in upper case.
    [[nodiscard]] static std::string Capitialize(std::string_view text);
};

/// The phone side's calls behind names the game uses. A failing call is logged and gives the
/// empty text. Identifiers are never written to the log: only whether each one is present.
class GamePlugin {
public:
    [[nodiscard]] static std::string GetAndroidID(PlatformBridge& bridge);
    [[nodiscard]] static std::string GetIMEI(PlatformBridge& bridge);
    [[nodiscard]] static std::string GetOAID(PlatformBridge& bridge);
    static void showCommentPrompt(PlatformBridge& bridge);
    static void openWebView(PlatformBridge& bridge, std::string_view url, std::string_view title);
};

/// The advertising-id slot and the device's own id, read quietly (nothing logged).
class DeviceUtils {
public:
    /// The Android ID; empty where there is none (a desktop).
    [[nodiscard]] static std::string getDeviceIdfa(PlatformBridge& bridge);
    /// This machine's stable id (the system's machine id on Linux); empty when unknown.
    [[nodiscard]] static std::string getDeviceUDID();
};

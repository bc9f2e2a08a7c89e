/*
 * Takes in event and error reports posted over HTTP, keeps each raw body in the reports table and
 * adds what it says to per-day totals that can be read without scanning the reports. A request is
 * charged to the client's quota, unframed, and then stored and parsed inside one transaction, so a
 * raw row and its figures arrive together. Inserts keyed by the report's id decide whether a
 * report was counted before, and the totals move only when such an insert returns a row. Cohort
 * totals are kept in step by taking an installation's old contribution out and adding its new one.
 * A background thread purges old rows once a day, and the destructor stops and joins it.
 */
#include "server/report_routes.h"

#include "engine/core/log.h"
#include "server/client_quota.h"
#include "server/server_database.h"
#include "server/server_options.h"

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>

namespace {

// The two framings meet at this size: a short body carries fewer payload bytes than this, a long
// one at least as many.
constexpr std::size_t kLongFormPayload = 32764;
// Days in the tables are whole multiples of this since the Unix epoch, so they turn over at
// midnight UTC whatever the server's time zone.
constexpr std::int64_t kDayMs = 24 * 3600 * 1000;
// Rows a purge or a dump handles per statement, so neither holds the database for long.
constexpr std::int64_t kBatchRows = 500;
// Longer names, ids and labels than these are not the game's; they are cut, not refused.
constexpr std::size_t kMaxFieldCharacters = 128;

std::string Base64(std::string_view bytes)
{
    // Four characters for every started group of three bytes, and one more for the terminating NUL
    // that EVP_EncodeBlock writes. Five bytes need 4 * 2 + 1 = 9, of which 8 are text.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    // Cuts the NUL off again; a negative count, which would mean failure, gives an empty string
    // instead of a huge size.
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

// The digest as 64 lower-case hex digits, which StoreParsed uses as the key of an error message.
std::string Sha256Hex(std::string_view bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i)
        hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

/// At most `keep` characters of the text, as valid UTF-8 (a bad byte becomes U+FFFD). Only the
/// part kept is read, so a long text costs no more than a short one.
std::string CleanUtf8(std::string_view text, std::size_t keep)
{
    std::string out;
    for (std::size_t i = 0, characters = 0; i < text.size() && characters < keep; ++characters) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte tell how many bytes the character takes: 0xE2 >> 4 is 14,
        // so three. A continuation byte standing in the lead position matches none of the patterns
        // and gets 0, which marks it invalid.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // The length is checked against the end of the text first, so the loop below cannot read
        // past it when a character is cut short.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        out += valid ? text.substr(i, length) : std::string_view("\xEF\xBF\xBD");
        // After a bad byte only that byte is skipped, so a good character right behind it
        // survives: 0xE2 followed by "A" becomes U+FFFD and then "A". The replacement counts as
        // one character towards `keep`.
        i += valid ? length : 1;
    }
    return out;
}

// Applied to the strings ParseEvent takes from a report, so a client cannot make the keys of the
// totals tables arbitrarily long.
std::string Field(std::string_view text) { return CleanUtf8(text, kMaxFieldCharacters); }

// The headers as one JSON object. When a header name comes more than once, the last value replaces
// the earlier ones.
std::string HeadersJson(const httplib::Headers& headers)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, value] : headers)
        object[name] = value;
    // Header values may hold bytes that are not UTF-8, on which a plain dump would throw; they are
    // replaced instead, so the report can still be stored.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::int64_t NowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// A member as text, whether it was sent as a string or as a number, so 12 and "12" read alike. A
// missing member, another type, or an `object` that is no object gives an empty string, which
// callers treat as "not given".
std::string StringMember(const nlohmann::json& object, std::string_view name)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(name);
    if (found == object.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    return found->is_number() ? found->dump() : std::string();
}

// Takes the text only when all of it is one number that fits 64 bits: "12" gives 12, while "",
// "12.0" and "12a" give nothing.
std::optional<std::int64_t> WholeNumber(std::string_view text)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> Decimal(const std::string& text)
{
    // std::stod throws on empty text, and an event without revenue is ordinary, so it is answered
    // here without an exception.
    if (text.empty())
        return std::nullopt;
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // The count of characters used catches trailing text: "0.5x" uses 3 of 4 and is refused.
        // The range check also refuses infinity and NaN, since a NaN fails both comparisons; one
        // such value would spoil a day's sum for good.
        return used == text.size() && value >= 0 && value < 1e9 ? std::optional<double>(value) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// What the operator's figures need of one event document.
struct ParsedEvent {
    std::string name;
    std::string installation; // the first device field the game filled
    // Empty when the event names none; StoreEvent then keeps the bucket the installation already
    // has.
    std::string bucket;
    // At least 1 when set; the totals tables write 0 for an event without a level.
    std::optional<std::int64_t> level;
    std::string placement;
    std::string network;
    std::optional<double> revenue;
};

// Only a JSON object with a string eventName counts as an event; for anything else there is no
// result, and the report stays stored but unparsed. Other fields that are missing or of the wrong
// type are simply left empty.
std::optional<ParsedEvent> ParseEvent(std::string_view text)
{
    // With exceptions off, malformed JSON gives a discarded value, which is not an object and so
    // fails the next check.
    const nlohmann::json event = nlohmann::json::parse(text, nullptr, false);
    if (!event.is_object() || !event.contains("eventName") || !event["eventName"].is_string())
        return std::nullopt;
    ParsedEvent parsed;
    parsed.name = Field(event["eventName"].get<std::string>());
    // `event` is const, where operator[] may not be used on a missing key, hence the contains()
    // check. The conditional yields a temporary, which the reference keeps alive until the
    // function ends. The two lookups further down work the same way.
    const nlohmann::json& info = event.contains("userInfo") ? event["userInfo"] : nlohmann::json();
    // The order matters: an installation is known by the first non-empty field, so changing the
    // order would make existing installations look new.
    for (const char* device : {"AndroidID", "idfa", "OAID", "IMEI", "udid"}) {
        parsed.installation = Field(StringMember(info, device));
        if (!parsed.installation.empty())
            break;
    }
    parsed.bucket = Field(StringMember(info, "userLabel"));
    const nlohmann::json& parameters = event.contains("parameters") ? event["parameters"] : nlohmann::json();
    // A value that is no whole number of at least 1 does not end the search: with LevelId "0" and
    // levelId 7 the level is 7.
    for (const char* name : {"LevelId", "levelId"}) {
        if (const auto level = WholeNumber(StringMember(parameters, name)); level && *level >= 1) {
            parsed.level = level;
            break;
        }
    }
    parsed.placement = Field(StringMember(parameters, "position"));
    const nlohmann::json& ad = event.contains("atadInfoParameters") ? event["atadInfoParameters"] : nlohmann::json();
    parsed.network = Field(StringMember(ad, "network_firm_id"));
    parsed.revenue = Decimal(StringMember(ad, "publisher_revenue"));
    return parsed;
}

/// The error condition of an error report's text: what stands between its two labels.
std::string ConditionOf(std::string_view text)
{
    constexpr std::string_view kLabel = "\nErrorCondition:";
    std::size_t start = text.find(kLabel);
    // When the label was not found this sum wraps round, which is defined for an unsigned type;
    // the value is then replaced or unused.
    std::size_t from = start + kLabel.size();
    if (start == std::string_view::npos) {
        // The label may also open the text, with no line break before it. "ErrorCondition:boom"
        // matches without the leading break, so reading starts at 15 rather than 16 and gives
        // "boom".
        if (!text.starts_with(kLabel.substr(1)))
            return "(no message)";
        from = kLabel.size() - 1;
    }
    // Without a stack trace label the condition runs to the end of the text.
    const std::size_t end = text.find("\nErrorStackTrace", from);
    return std::string(text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
}

// For the nullable columns of report_events, where an absent figure must not be taken for a zero.
ServerDatabase::Value Optional(const std::optional<std::int64_t>& value)
{
    return value ? ServerDatabase::Value(*value) : ServerDatabase::Value();
}

ServerDatabase::Value Optional(const std::optional<double>& value)
{
    return value ? ServerDatabase::Value(*value) : ServerDatabase::Value();
}

// Drops the rows of a statement of which only success or failure matters.
Result<void> Check(const Result<std::vector<ServerDatabase::Row>>& done)
{
    return done ? Result<void>() : Result<void>(done.GetError());
}

/// Where a focus event stands in its installation's visits: whether it starts one, and for a
/// move to the back, how long the visit it ends lasted. A visit starts with the game's start,
/// or with its return to the front after it went to the back (a return right after the start
/// is the same visit).
Result<std::pair<bool, std::optional<std::int64_t>>> VisitOf(
    ServerDatabase::Transaction& transaction, const ParsedEvent& event, std::int64_t receivedMs)
{
    // A start of the game opens a visit whatever came before, even when the previous visit never
    // reported going to the back.
    if (event.name == "Base_StartGame")
        return std::pair<bool, std::optional<std::int64_t>> {true, std::nullopt};
    // Other events neither start nor end a visit, and without an installation there is no earlier
    // event to compare with.
    if (event.installation.empty() || (event.name != "Base_Reception" && event.name != "Base_Backstage"))
        return std::pair<bool, std::optional<std::int64_t>> {false, std::nullopt};
    if (event.name == "Base_Reception") {
        // StoreEvent calls this before it inserts the event's own row, so the newest row found is
        // the one before it. Events received in the same millisecond are ordered by report id.
        Result<std::vector<ServerDatabase::Row>> previous = transaction.Query(
            "SELECT name FROM report_events WHERE installation = ?1 AND name IN ('Base_StartGame', 'Base_Reception', "
            "'Base_Backstage') AND received_ms <= ?2 ORDER BY received_ms DESC, report DESC LIMIT 1",
            {event.installation, receivedMs});
        if (!previous)
            return previous.GetError();
        // No earlier focus event, or a last one that went to the back, means a new visit. After
        // Base_StartGame or another Base_Reception the visit is still the same.
        const bool starts = previous->empty() || std::get_if<std::string>(&previous->front()[0]) == nullptr
            || std::get<std::string>(previous->front()[0]) == "Base_Backstage";
        return std::pair<bool, std::optional<std::int64_t>> {starts, std::nullopt};
    }
    // Finds the start of the visit now ending: the newest visit-starting event after the last move
    // to the back, with -1 standing in when there was none. With a start at 1000 and moves to the
    // back at 61000 and 70000, the first gives 60000 ms. The second finds no start after 61000, so
    // it has no length and the visit is not timed twice.
    Result<std::vector<ServerDatabase::Row>> start = transaction.Query(R"(
SELECT MAX(received_ms) FROM report_events WHERE installation = ?1 AND name IN ('Base_StartGame', 'Base_Reception')
    AND visit_start = 1 AND received_ms <= ?2 AND received_ms > COALESCE((SELECT MAX(received_ms) FROM report_events
        WHERE installation = ?1 AND name = 'Base_Backstage' AND received_ms <= ?2), -1))",
        {event.installation, receivedMs});
    if (!start)
        return start.GetError();
    const std::optional<std::int64_t> from = ServerDatabase::FirstInteger(*start);
    return std::pair<bool, std::optional<std::int64_t>> {false, from ? std::optional<std::int64_t>(receivedMs - *from) : std::nullopt};
}

/// What one installation adds to the totals of the installations that first came on a day in
/// a bucket: itself, whether it came back a day and a week later, and its furthest level.
struct Cohort {
    // A day number, counted like the `day` columns.
    std::int64_t firstDay = 0;
    std::string bucket;
    // 0 when no event named a level; such an installation is left out of the furthest-level
    // totals.
    std::int64_t furthest = 0;
    // This and the next are 0 or 1 for one installation, so that adding them up counts
    // installations.
    std::int64_t backD1 = 0;
    std::int64_t backD7 = 0;
    // Lets StoreEvent see that an event changed nothing in the cohorts and stop early.
    bool operator==(const Cohort&) const = default;
};

// A null or a value of another type reads as 0; a column the row does not have throws.
std::int64_t IntegerAt(const ServerDatabase::Row& row, std::size_t column)
{
    const auto* value = std::get_if<std::int64_t>(&row.at(column));
    return value ? *value : 0;
}

/// From a row of first_day, bucket, furthest, back_d1, back_d7.
Cohort CohortOf(const ServerDatabase::Row& row)
{
    const auto* bucket = std::get_if<std::string>(&row.at(1));
    return Cohort {IntegerAt(row, 0), bucket ? *bucket : std::string(), IntegerAt(row, 2), IntegerAt(row, 3), IntegerAt(row, 4)};
}

/// Adds an installation to its cohort's totals (`sign` 1), or takes it out (-1).
Result<void> AddToCohort(ServerDatabase::Transaction& transaction, const Cohort& cohort, std::int64_t sign)
{
    // The signed amounts are added to the cohort's row, or become the row when there is none.
    // Taking out an installation with furthest level 12 that came back after a day adds -1 to
    // installs, -1 to back_d1, -12 to furthest_sum and -1 to furthest_installs. This only balances
    // when the cohort passed in is exactly the one added before.
    return Check(transaction.Query(R"(
INSERT INTO report_cohorts (first_day, bucket, installs, back_d1, back_d7, furthest_sum, furthest_installs)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)
ON CONFLICT (first_day, bucket) DO UPDATE SET installs = report_cohorts.installs + excluded.installs,
    back_d1 = report_cohorts.back_d1 + excluded.back_d1, back_d7 = report_cohorts.back_d7 + excluded.back_d7,
    furthest_sum = report_cohorts.furthest_sum + excluded.furthest_sum,
    furthest_installs = report_cohorts.furthest_installs + excluded.furthest_installs)",
        {cohort.firstDay, cohort.bucket, sign, sign * cohort.backD1, sign * cohort.backD7, sign * std::max<std::int64_t>(cohort.furthest, 0),
            cohort.furthest > 0 ? sign : 0}));
}

/// An event's parsed row and what it adds to the totals; nothing when the report was parsed before.
Result<void> StoreEvent(ServerDatabase::Transaction& transaction, std::int64_t report, std::int64_t receivedMs, std::int64_t day,
    const ParsedEvent& event)
{
    // Must come before the insert below, since the visit is judged from the installation's earlier
    // rows.
    Result<std::pair<bool, std::optional<std::int64_t>>> visit = VisitOf(transaction, event, receivedMs);
    if (!visit)
        return visit.GetError();
    const auto [starts, lasted] = *visit;
    // The insert is the test for a report already parsed: on a conflict it returns no row, and the
    // function leaves before any total is touched. Doing the totals first would count a report
    // twice.
    Result<std::vector<ServerDatabase::Row>> fresh = transaction.Query(
        "INSERT INTO report_events (report, received_ms, day, name, installation, bucket, level, placement, network, revenue, "
        "visit_start, visit_ms) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT (report) DO NOTHING RETURNING report",
        {report, receivedMs, day, event.name, event.installation, event.bucket, Optional(event.level), event.placement,
            event.network, Optional(event.revenue), std::int64_t {starts ? 1 : 0}, Optional(lasted)});
    if (!fresh)
        return fresh.GetError();
    if (fresh->empty())
        return {};
    // Level is part of this table's key and may not be null, so an event without one goes under
    // level 0. timed_visits counts only the visits whose length is known, which makes it the
    // divisor that belongs to visit_ms.
    if (Result<void> totals = Check(transaction.Query(R"(
INSERT INTO report_days (day, name, level, placement, network, events, revenue, visits, visit_ms, timed_visits)
VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9)
ON CONFLICT (day, name, level, placement, network) DO UPDATE SET events = report_days.events + 1,
    revenue = report_days.revenue + excluded.revenue, visits = report_days.visits + excluded.visits,
    visit_ms = report_days.visit_ms + excluded.visit_ms, timed_visits = report_days.timed_visits + excluded.timed_visits)",
            {day, event.name, event.level.value_or(0), event.placement, event.network, event.revenue.value_or(0.0),
                std::int64_t {starts ? 1 : 0}, lasted.value_or(0), std::int64_t {lasted ? 1 : 0}}));
        !totals)
        return totals;
    if (event.installation.empty())
        return {};
    // Returns a row only for the installation's first event of the day, so report_day_active below
    // counts installations and not events.
    Result<std::vector<ServerDatabase::Row>> active = transaction.Query(
        "INSERT INTO report_active (day, installation) VALUES (?1, ?2) ON CONFLICT (day, installation) DO NOTHING RETURNING day",
        {day, event.installation});
    if (!active)
        return active.GetError();
    const bool newlyActive = !active->empty();
    if (newlyActive) {
        if (Result<void> counted = Check(transaction.Query("INSERT INTO report_day_active (day, installations) VALUES (?1, 1) "
                                                           "ON CONFLICT (day) DO UPDATE SET installations = report_day_active.installations + 1",
                {day}));
            !counted)
            return counted;
    }
    // Read before the upsert overwrites it, because the old cohort values are needed to take the
    // installation out of the totals it is in.
    Result<std::vector<ServerDatabase::Row>> before = transaction.Query(
        "SELECT first_day, bucket, furthest, back_d1, back_d7 FROM report_installations WHERE installation = ?1", {event.installation});
    if (!before)
        return before.GetError();
    // An installation's bucket is the newest one its events name; its furthest level the
    // highest any of them names.
    Result<std::vector<ServerDatabase::Row>> after = transaction.Query(R"(
INSERT INTO report_installations (installation, first_day, last_day, bucket, furthest, back_d1, back_d7) VALUES (?1, ?2, ?2, ?3, ?4, 0, 0)
ON CONFLICT (installation) DO UPDATE SET
    first_day = CASE WHEN excluded.first_day < report_installations.first_day THEN excluded.first_day ELSE report_installations.first_day END,
    last_day = CASE WHEN excluded.last_day > report_installations.last_day THEN excluded.last_day ELSE report_installations.last_day END,
    bucket = CASE WHEN excluded.bucket != '' AND excluded.last_day >= report_installations.last_day THEN excluded.bucket
        ELSE report_installations.bucket END,
    furthest = CASE WHEN excluded.furthest > report_installations.furthest THEN excluded.furthest ELSE report_installations.furthest END
RETURNING first_day, bucket, furthest, back_d1, back_d7)",
        {event.installation, day, event.bucket, event.level.value_or(0)});
    if (!after)
        return after.GetError();
    if (after->empty())
        return Error {"an installation's row was not written"};
    // Empty for an installation not seen before, which then has nothing to take out.
    const std::optional<Cohort> was = before->empty() ? std::nullopt : std::optional<Cohort>(CohortOf(before->front()));
    // Day, bucket and level are already the merged ones here, while the two return flags are still
    // those stored earlier; they are settled next.
    Cohort now = CohortOf(after->front());
    // Whether the installation came back the day after its first and a week after: known from
    // before while its first day stays, looked up when an earlier event moved it.
    if (was && was->firstDay != now.firstDay) {
        // When the first day moves from 20 to 19, the flags depend on days 20 and 26 instead of 21
        // and 27, so both are looked up. This event's own day is already in report_active.
        for (const auto& [offset, flag] : {std::pair {1, &Cohort::backD1}, std::pair {7, &Cohort::backD7}}) {
            Result<std::vector<ServerDatabase::Row>> back = transaction.Query(
                "SELECT 1 FROM report_active WHERE day = ?1 AND installation = ?2", {now.firstDay + offset, event.installation});
            if (!back)
                return back.GetError();
            now.*flag = back->empty() ? 0 : 1;
        }
    } else if (newlyActive) {
        // Only a newly active day can set a flag: with first day 100, an event on day 101 sets the
        // first and one on day 107 the second. The |= keeps a flag that was already set.
        now.backD1 |= day == now.firstDay + 1 ? 1 : 0;
        now.backD7 |= day == now.firstDay + 7 ? 1 : 0;
    }
    // The usual case for a later event of the same day: the cohort already counts the installation
    // as it now stands.
    if (was && *was == now)
        return {};
    if (Result<void> flags = Check(transaction.Query("UPDATE report_installations SET back_d1 = ?2, back_d7 = ?3 WHERE installation = ?1",
            {event.installation, now.backD1, now.backD7}));
        !flags)
        return flags;
    // The old contribution goes out under its old day and bucket and the new one comes in under
    // the current ones. An installation whose bucket changes from "a" to "b" thus leaves one
    // cohort and joins the other, counted once.
    if (was) {
        if (Result<void> left = AddToCohort(transaction, *was, -1); !left)
            return left;
    }
    return AddToCohort(transaction, now, 1);
}

/// Parses the reports stored before the parsed tables existed, a batch at a time.
Result<void> ParseStoredReports(ServerDatabase& database)
{
    // Pages by id rather than by offset, so each batch starts right after the last one. Going in
    // id order also lets VisitOf find an installation's earlier events already parsed.
    for (std::int64_t after = 0;;) {
        Result<std::vector<ServerDatabase::Row>> rows = database.Query(
            "SELECT id, received_ms, path, body FROM reports WHERE id > ?1 AND framing != 'bad' ORDER BY id LIMIT ?2",
            {after, kBatchRows});
        if (!rows)
            return rows.GetError();
        if (rows->empty())
            return {};
        // One transaction per batch, so the database is not held for the whole table.
        Result<void> parsed = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
            for (const ServerDatabase::Row& row : *rows) {
                const auto* body = std::get_if<std::string>(&row[3]);
                const auto* path = std::get_if<std::string>(&row[2]);
                if (!body || !path)
                    continue;
                // The text is not stored, so it is unframed again from the raw body.
                Result<void> one = ReportRoutes::StoreParsed(transaction, std::get<std::int64_t>(row[0]), std::get<std::int64_t>(row[1]),
                    *path, ReportRoutes::Unframe(*body).text);
                if (!one)
                    return one;
            }
            return {};
        });
        if (!parsed)
            return parsed;
        after = std::get<std::int64_t>(rows->back()[0]);
    }
}

} // namespace

// Tells the framing from the size and the zero bytes alone, and returns the payload without them.
// The largest short body is 32767 bytes and the smallest long one 32772, so no body can pass as
// both; one of a size between is bad.
ReportRoutes::Unframed ReportRoutes::Unframe(std::string_view body)
{
    const auto zeros = [](std::string_view bytes) { return bytes.find_first_not_of('\0') == std::string_view::npos; };
    // A payload followed by four zero bytes: the six bytes of "hi" and four zeros give "hi". The
    // size is tested first because the subtraction would wrap for fewer than four bytes. Four
    // zeros alone are a valid, empty payload.
    if (body.size() >= 4 && body.size() - 4 < kLongFormPayload && zeros(body.substr(body.size() - 4)))
        return {Framing::Short, std::string(body.substr(0, body.size() - 4))};
    // Two zero bytes, the size of the whole body in four bytes, the payload, and two zero bytes: 8
    // bytes around the payload.
    if (body.size() >= kLongFormPayload + 8 && zeros(body.substr(0, 2)) && zeros(body.substr(body.size() - 2))) {
        std::uint32_t total = 0;
        // The size is read most significant byte first: 00 00 9C 40 is 40000, which leaves a
        // payload of 39992. The cast keeps bytes of 0x80 and above from being sign-extended.
        for (std::size_t i = 2; i < 6; ++i)
            total = total << 8 | static_cast<unsigned char>(body[i]);
        // The announced size must match exactly, so a body that was cut short or has bytes added
        // is bad.
        if (total == body.size())
            return {Framing::Long, std::string(body.substr(6, body.size() - 8))};
    }
    return {Framing::Bad, {}};
}

// These words are stored in reports.framing, and ParseStoredReports selects by "bad"; changing one
// would split old rows from new ones.
std::string_view ReportRoutes::FramingName(Framing framing)
{
    switch (framing) {
    case Framing::Short:
        return "short";
    case Framing::Long:
        return "long";
    case Framing::Bad:
        break;
    }
    return "bad";
}

Result<void> ReportRoutes::CreateSchema(ServerDatabase& database)
{
    // The body is kept as bytes, once: a report may hold anything a client sent, and its text
    // is the body unframed. Each event is kept as a parsed row, and added on arrival into the
    // totals the operator's page reads: per day and kind of event, the installations active each
    // day, each installation's first and last day, and each error message's reports per day.
    // Every row carries its time or day, so a range or a purge needs no join.
    static constexpr ServerDatabase::Migration kSteps[] = {{1, R"(
CREATE TABLE IF NOT EXISTS reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    received_ms INTEGER NOT NULL,
    path TEXT NOT NULL,
    headers TEXT NOT NULL,
    body BLOB NOT NULL,
    framing TEXT NOT NULL,
    text BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS reports_by_path ON reports(path, id);
)"},
        {2, R"(
ALTER TABLE reports DROP COLUMN text;
CREATE INDEX IF NOT EXISTS reports_by_time ON reports(received_ms);
CREATE INDEX IF NOT EXISTS reports_by_framing ON reports(framing, received_ms);
CREATE TABLE IF NOT EXISTS report_events (
    report INTEGER PRIMARY KEY,
    received_ms INTEGER NOT NULL,
    day INTEGER NOT NULL,
    name TEXT NOT NULL,
    installation TEXT NOT NULL,
    bucket TEXT NOT NULL,
    level INTEGER,
    placement TEXT NOT NULL,
    network TEXT NOT NULL,
    revenue REAL,
    visit_start INTEGER NOT NULL,
    visit_ms INTEGER
);
CREATE INDEX IF NOT EXISTS report_events_by_time ON report_events(received_ms);
CREATE INDEX IF NOT EXISTS report_events_by_installation ON report_events(installation, name, received_ms);
CREATE TABLE IF NOT EXISTS report_days (
    day INTEGER NOT NULL,
    name TEXT NOT NULL,
    level INTEGER NOT NULL,
    placement TEXT NOT NULL,
    network TEXT NOT NULL,
    events INTEGER NOT NULL,
    revenue REAL NOT NULL,
    visits INTEGER NOT NULL,
    visit_ms INTEGER NOT NULL,
    timed_visits INTEGER NOT NULL,
    PRIMARY KEY (day, name, level, placement, network)
);
CREATE TABLE IF NOT EXISTS report_active (
    day INTEGER NOT NULL,
    installation TEXT NOT NULL,
    PRIMARY KEY (day, installation)
);
CREATE TABLE IF NOT EXISTS report_installations (
    installation TEXT PRIMARY KEY,
    first_day INTEGER NOT NULL,
    last_day INTEGER NOT NULL,
    bucket TEXT NOT NULL,
    furthest INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS report_installations_by_first ON report_installations(first_day);
CREATE INDEX IF NOT EXISTS report_installations_by_last ON report_installations(last_day);
CREATE TABLE IF NOT EXISTS report_errors (
    report INTEGER PRIMARY KEY,
    received_ms INTEGER NOT NULL,
    digest TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS report_errors_by_time ON report_errors(received_ms);
CREATE TABLE IF NOT EXISTS report_error_days (
    day INTEGER NOT NULL,
    digest TEXT NOT NULL,
    excerpt TEXT NOT NULL,
    bytes INTEGER NOT NULL,
    reports INTEGER NOT NULL,
    first_ms INTEGER NOT NULL,
    last_ms INTEGER NOT NULL,
    PRIMARY KEY (day, digest)
);
)"},
        // Totals per cohort (the installations first seen on a day, per bucket) and the
        // installations active per day, kept as events arrive so that no page reads every
        // installation.
        {3, R"(
ALTER TABLE report_installations ADD COLUMN back_d1 INTEGER NOT NULL DEFAULT 0;
ALTER TABLE report_installations ADD COLUMN back_d7 INTEGER NOT NULL DEFAULT 0;
UPDATE report_installations SET
    back_d1 = CASE WHEN EXISTS (SELECT 1 FROM report_active a WHERE a.day = report_installations.first_day + 1
        AND a.installation = report_installations.installation) THEN 1 ELSE 0 END,
    back_d7 = CASE WHEN EXISTS (SELECT 1 FROM report_active a WHERE a.day = report_installations.first_day + 7
        AND a.installation = report_installations.installation) THEN 1 ELSE 0 END;
CREATE TABLE IF NOT EXISTS report_cohorts (
    first_day INTEGER NOT NULL,
    bucket TEXT NOT NULL,
    installs INTEGER NOT NULL,
    back_d1 INTEGER NOT NULL,
    back_d7 INTEGER NOT NULL,
    furthest_sum INTEGER NOT NULL,
    furthest_installs INTEGER NOT NULL,
    PRIMARY KEY (first_day, bucket)
);
INSERT INTO report_cohorts (first_day, bucket, installs, back_d1, back_d7, furthest_sum, furthest_installs)
    SELECT first_day, bucket, COUNT(*), SUM(back_d1), SUM(back_d7), SUM(CASE WHEN furthest > 0 THEN furthest ELSE 0 END),
        SUM(CASE WHEN furthest > 0 THEN 1 ELSE 0 END)
    FROM report_installations GROUP BY first_day, bucket;
CREATE TABLE IF NOT EXISTS report_day_active (
    day INTEGER NOT NULL,
    installations INTEGER NOT NULL,
    PRIMARY KEY (day)
);
INSERT INTO report_day_active (day, installations) SELECT day, COUNT(*) FROM report_active GROUP BY day;
)"}};
    // Read before migrating, as afterwards the version no longer tells where the database came
    // from. From version 1 the raw reports have no parsed rows yet; from version 2 they have, and
    // step 3 fills the cohorts from them in SQL.
    Result<int> before = database.SchemaVersion("reports");
    if (!before)
        return before.GetError();
    if (Result<void> migrated = database.Migrate("reports", kSteps); !migrated)
        return migrated;
    // Rows stored by an older server are parsed once; a second server doing the same at the
    // same time writes nothing twice (a parsed row is keyed by its report).
    return *before == 1 ? ParseStoredReports(database) : Result<void>();
}

// Shared by the request handler and ParseStoredReports, so a report is counted the same way on
// arrival and afterwards. It runs in the caller's transaction, and a path that is neither of the
// two report paths adds nothing.
Result<void> ReportRoutes::StoreParsed(ServerDatabase::Transaction& transaction, std::int64_t report, std::int64_t receivedMs,
    std::string_view path, std::string_view text)
{
    // Integer division: 1700000000000 ms falls on day 19675.
    const std::int64_t day = receivedMs / kDayMs;
    if (path == ReportRoutes::kEventPath) {
        // Text that is no event is not an error: returning one would make the caller's transaction
        // fail and the raw report with it.
        const std::optional<ParsedEvent> event = ParseEvent(text);
        return event ? StoreEvent(transaction, report, receivedMs, day, *event) : Result<void>();
    }
    if (path != ReportRoutes::kErrorPath)
        return {};
    const std::string condition = ConditionOf(text);
    // Taken over the whole condition, not the excerpt, so two messages that differ only beyond the
    // excerpt stay apart.
    const std::string digest = Sha256Hex(condition);
    // As with events, no row returned means that the report was counted before.
    Result<std::vector<ServerDatabase::Row>> fresh = transaction.Query(
        "INSERT INTO report_errors (report, received_ms, digest) VALUES (?1, ?2, ?3) ON CONFLICT (report) DO NOTHING RETURNING report",
        {report, receivedMs, digest});
    if (!fresh)
        return fresh.GetError();
    if (fresh->empty())
        return {}; // counted before
    // The first report of a message on a day sets the excerpt and the full byte size; later ones
    // only raise the count and widen the time span.
    return Check(transaction.Query(R"(
INSERT INTO report_error_days (day, digest, excerpt, bytes, reports, first_ms, last_ms) VALUES (?1, ?2, ?3, ?4, 1, ?5, ?5)
ON CONFLICT (day, digest) DO UPDATE SET reports = report_error_days.reports + 1,
    first_ms = CASE WHEN excluded.first_ms < report_error_days.first_ms THEN excluded.first_ms ELSE report_error_days.first_ms END,
    last_ms = CASE WHEN excluded.last_ms > report_error_days.last_ms THEN excluded.last_ms ELSE report_error_days.last_ms END)",
        {day, digest, CleanUtf8(condition, ReportRoutes::kErrorExcerpt), static_cast<std::int64_t>(condition.size()), receivedMs}));
}

// Writes one JSON object per line, oldest id first, badly framed reports included.
Result<void> ReportRoutes::DumpEvents(ServerDatabase& database, std::ostream& out)
{
    // No schema, no reports: a database the server never stored one in.
    Result<std::vector<ServerDatabase::Row>> version
        = database.Query("SELECT version FROM schema_versions WHERE owner = 'reports'");
    if (!version || !ServerDatabase::FirstInteger(*version))
        return {};
    for (std::int64_t after = 0;;) {
        // Reads a batch at a time from the last id on, so memory stays bounded however many
        // reports there are.
        Result<std::vector<ServerDatabase::Row>> rows = database.Query(
            "SELECT id, received_ms, path, headers, body, framing FROM reports WHERE id > ?1 ORDER BY id LIMIT ?2",
            {after, kBatchRows});
        if (!rows)
            return rows.GetError();
        if (rows->empty())
            return {};
        for (const ServerDatabase::Row& row : *rows) {
            const auto text = [&row](std::size_t column) {
                const auto* value = std::get_if<std::string>(&row[column]);
                return value ? *value : std::string();
            };
            const auto number = [&row](std::size_t column) {
                const auto* value = std::get_if<std::int64_t>(&row[column]);
                return value ? *value : 0;
            };
            const std::string body = text(4);
            nlohmann::ordered_json line;
            line["id"] = number(0);
            line["receivedMs"] = number(1);
            line["path"] = text(2);
            line["headers"] = nlohmann::ordered_json::parse(text(3), nullptr, false);
            // The exact bytes. The `text` member below may differ from them, since the dump
            // replaces what is not UTF-8, and it is empty for a badly framed body.
            line["bodyBase64"] = Base64(body);
            line["bodyBytes"] = body.size();
            line["framing"] = text(5);
            line["text"] = Unframe(body).text;
            out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
        }
        after = std::get<std::int64_t>(rows->back()[0]);
    }
}

// Removes what was received before the given time and returns how many raw reports went. Rows go
// by their own time, and totals by whole days. A failure returns at once, with the batches already
// deleted staying deleted.
Result<std::int64_t> ReportRoutes::PurgeBefore(ServerDatabase& database, std::int64_t receivedBeforeMs)
{
    std::int64_t removed = 0;
    for (const char* table : {"report_events", "report_errors", "reports"}) {
        const std::string key = std::string_view(table) == "reports" ? "id" : "report";
        // The rows are chosen in a subquery because a plain DELETE takes no LIMIT in PostgreSQL.
        // RETURNING gives one row per deletion, which is how the batch is counted.
        const std::string sql = fmt::format("DELETE FROM {0} WHERE {1} IN (SELECT {1} FROM {0} WHERE received_ms < ?1 "
                                            "ORDER BY received_ms LIMIT ?2) RETURNING {1}",
            table, key);
        for (;;) {
            Result<std::vector<ServerDatabase::Row>> gone = database.Query(sql, {receivedBeforeMs, kBatchRows});
            if (!gone)
                return gone.GetError();
            // The parsed rows belong to the same reports, so only this table adds to the result.
            if (std::string_view(table) == "reports")
                removed += static_cast<std::int64_t>(gone->size());
            // A batch that is not full was the last: 1200 old rows go as 500, 500 and 200.
            if (gone->size() < static_cast<std::size_t>(kBatchRows))
                break;
        }
    }
    // The totals of a day go once the whole day is past the retention; an installation once
    // its last day is.
    const std::int64_t firstKeptDay = receivedBeforeMs / kDayMs;
    // With the limit in the middle of day 100, days up to 99 go and day 100 keeps its full totals,
    // although some of its reports are already deleted.
    for (const char* sql : {"DELETE FROM report_days WHERE day < ?1", "DELETE FROM report_day_active WHERE day < ?1",
             "DELETE FROM report_error_days WHERE day < ?1"}) {
        if (Result<std::vector<ServerDatabase::Row>> gone = database.Query(sql, {firstKeptDay}); !gone)
            return gone.GetError();
    }
    // The days of activity and the installations go with what they add to their cohorts: a
    // return on a day that is gone counts no more, nor does an installation that is gone.
    Result<void> cohorts = database.Immediate([firstKeptDay](ServerDatabase::Transaction& transaction) -> Result<void> {
        // The order matters: the return flags are cleared and taken out first, so the final DELETE
        // returns them as 0 and they are not subtracted a second time. The constants in the first
        // two RETURNING lists imitate a cohort row in which only the lost return is 1, which lets
        // CohortOf read them all.
        for (const char* sql : {"UPDATE report_installations SET back_d1 = 0 WHERE back_d1 = 1 AND first_day + 1 < ?1 "
                                "RETURNING first_day, bucket, 0, 1, 0",
                 "UPDATE report_installations SET back_d7 = 0 WHERE back_d7 = 1 AND first_day + 7 < ?1 "
                 "RETURNING first_day, bucket, 0, 0, 1",
                 "DELETE FROM report_active WHERE day < ?1",
                 "DELETE FROM report_installations WHERE last_day < ?1 RETURNING first_day, bucket, furthest, back_d1, back_d7"}) {
            Result<std::vector<ServerDatabase::Row>> gone = transaction.Query(sql, {firstKeptDay});
            if (!gone)
                return gone.GetError();
            const bool whole = std::string_view(sql).starts_with("DELETE FROM report_installations");
            // Days of activity are in no cohort total themselves; their effect was taken out by
            // the two updates before.
            if (std::string_view(sql).starts_with("DELETE FROM report_active"))
                continue;
            // Taken out of a cohort: a whole installation, or only the return it no longer has.
            std::map<std::pair<std::int64_t, std::string>, std::array<std::int64_t, 5>> changes;
            for (const ServerDatabase::Row& row : *gone) {
                const Cohort cohort = CohortOf(row);
                // Summed per cohort, so that a cohort takes one UPDATE however many installations
                // it loses. The order is installs, back_d1, back_d7, furthest_sum,
                // furthest_installs, as the statement below binds them. Three deleted
                // installations with furthest levels 5, 0 and 9 give 3 installs, a sum of 14 and 2
                // with a level.
                std::array<std::int64_t, 5>& change = changes[{cohort.firstDay, cohort.bucket}];
                change[0] += whole ? 1 : 0;
                change[1] += cohort.backD1;
                change[2] += cohort.backD7;
                change[3] += whole ? std::max<std::int64_t>(cohort.furthest, 0) : 0;
                change[4] += whole && cohort.furthest > 0 ? 1 : 0;
            }
            for (const auto& [key, change] : changes) {
                if (Result<void> taken = Check(transaction.Query(
                        "UPDATE report_cohorts SET installs = installs - ?3, back_d1 = back_d1 - ?4, back_d7 = back_d7 - ?5, "
                        "furthest_sum = furthest_sum - ?6, furthest_installs = furthest_installs - ?7 WHERE first_day = ?1 AND bucket = ?2",
                        {key.first, key.second, change[0], change[1], change[2], change[3], change[4]}));
                    !taken)
                    return taken;
            }
        }
        // Also clears cohorts that StoreEvent emptied by moving their last installation elsewhere.
        return Check(transaction.Query("DELETE FROM report_cohorts WHERE installs <= 0", {}));
    });
    if (!cohorts)
        return cohorts.GetError();
    return removed;
}

ReportRoutes::~ReportRoutes()
{
    {
        // Set under the mutex so that the purger cannot check the flag, miss the notification and
        // then sleep for a day.
        std::lock_guard lock(purgeMutex);
        stopping = true;
    }
    purgeWake.notify_all();
    // Not joinable when Register never got as far as starting the thread. A running one must be
    // joined here, as destroying a joinable std::thread ends the process.
    if (purger.joinable())
        purger.join();
}

// The purger thread's loop: it purges once at the start, then every 24 hours until the destructor
// sets `stopping`.
void ReportRoutes::PurgeDaily(ServerDatabase& database, int retentionDays)
{
    std::unique_lock lock(purgeMutex);
    while (!stopping) {
        // The purge runs without the mutex, so the destructor can set `stopping` meanwhile; it
        // still waits in join() until the purge under way is done.
        lock.unlock();
        const std::int64_t now = NowMillis();
        // kDayMs is 64 bits wide, and so is the product: 30 days are 2592000000 ms, more than a
        // 32-bit int holds.
        Result<std::int64_t> removed = PurgeBefore(database, now - retentionDays * kDayMs);
        if (removed) {
            lastPurgeRemoved = *removed;
            lastPurgeMs = now;
            Log::Info("reports: purged {} reports older than {} days", *removed, retentionDays);
        } else {
            // The figures of the last purge that worked are kept, and the next attempt comes with
            // the next round.
            Log::Warning("reports: purge failed: {}", removed.GetError().message);
        }
        lock.lock();
        // The condition is tested before sleeping and after each wake-up, so a stop that came
        // during the purge ends the loop at once and a spurious wake-up does not start an early
        // purge.
        purgeWake.wait_for(lock, std::chrono::hours(24), [this] { return stopping; });
    }
}

// Creates the tables, then adds the routes and the status field, and starts the purger last, when
// its tables exist. The handler and the thread keep references to the context and the database, so
// both must outlive their use here.
Result<void> ReportRoutes::Register(httplib::Server& server, ServerContext& context)
{
    if (Result<void> schema = CreateSchema(context.database); !schema)
        return schema;
    ServerDatabase& database = context.database;
    const auto store = [&database, &context](const httplib::Request& request, httplib::Response& response) {
        const auto kind = request.path == kErrorPath ? ClientQuota::Kind::ErrorReport : ClientQuota::Kind::Report;
        // Checked before anything is unframed or written; the cost grows out of the body's size,
        // and error reports are counted as a kind of their own.
        if (RefuseOverQuota(context, kind, request, response, ClientQuota::ReportCost(request.body.size())))
            return;
        const Unframed unframed = Unframe(request.body);
        // One reading of the clock for both the raw row and the parsed one, so the two fall on the
        // same day and on the same side of a purge limit.
        const std::int64_t now = NowMillis();
        Result<void> stored = database.Immediate([&](ServerDatabase::Transaction& transaction) -> Result<void> {
            Result<std::vector<ServerDatabase::Row>> row = transaction.Query(
                "INSERT INTO reports (received_ms, path, headers, body, framing) VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id",
                {now, request.path, HeadersJson(request.headers), request.body, std::string(FramingName(unframed.framing))});
            if (!row)
                return row.GetError();
            const std::optional<std::int64_t> id = ServerDatabase::FirstInteger(*row);
            if (!id)
                return Error {"the stored report has no id"};
            // A badly framed report has no text to parse, but its raw row is kept all the same.
            return unframed.framing == Framing::Bad ? Result<void>()
                                                    : StoreParsed(transaction, *id, now, request.path, unframed.text);
        });
        if (!stored) {
            Log::Warning("reports: not stored: {}", stored.GetError().message);
            response.status = 500;
            response.set_content("not stored", "text/plain");
            return;
        }
        // The answer is 400 although the report was stored, so the bytes can be looked at in a
        // dump.
        if (unframed.framing == Framing::Bad) {
            response.status = 400;
            response.set_content("the body is not framed", "text/plain");
            return;
        }
        response.set_content("ok", "text/plain");
    };
    // Both paths share one handler, which tells them apart by request.path.
    server.Post(std::string(kEventPath), store);
    server.Post(std::string(kErrorPath), store);

    context.statusFields.emplace_back("reportPurge", [this, days = context.options.reportRetentionDays] {
        // 0 until a purge has succeeded, which the status shows as null rather than as a time in
        // 1970.
        const std::int64_t at = lastPurgeMs;
        nlohmann::json purge {{"retentionDays", days}, {"lastRunMs", at == 0 ? nlohmann::json() : nlohmann::json(at)},
            {"lastRemoved", lastPurgeRemoved.load()}};
        return purge.dump();
    });
    purger = std::thread([this, &database, days = context.options.reportRetentionDays] { PurgeDaily(database, days); });
    return {};
}

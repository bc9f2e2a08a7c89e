-- One player after another asking for the overall rank list (each list counts every player).
-- PLAYERS: how many players there are; ids start at 10001.
local players = tonumber(os.getenv("PLAYERS") or "1000")
local asked = 0
function request()
    asked = asked + 1
    local body = string.format('{"userID":%d,"rankType":1}', 10001 + (asked * 7919) % players)
    return wrk.format("POST", "/redpacket/rank", {["deviceudid"] = "stall-rank"}, body .. string.rep("\0", 4))
end
function done(summary, latency, requests)
    io.write(string.format("beside: %d requests, p50 %.1f ms, errors: status %d timeout %d\n", summary.requests,
        latency:percentile(50) / 1000, summary.errors.status, summary.errors.timeout))
end

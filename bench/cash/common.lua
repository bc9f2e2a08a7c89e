-- Shared by the cash benchmarks' wrk scripts: a request of the game's shape (JSON, four zero bytes)
-- for one installation, and the summary line (with the credited opens when there were any).
local threads = {}
counter = 0
function setup(thread)
    thread:set("id", #threads)
    table.insert(threads, thread)
end
function post(path, udid)
    return wrk.format("POST", path, {["deviceudid"] = udid, ["gamePackage"] = "bench"}, "{}" .. string.rep("\0", 4))
end
function report(summary, latency)
    io.write(string.format("requests/s %.0f, p99 %.2f ms, errors: connect %d read %d write %d timeout %d status %d\n",
        summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, summary.errors.connect,
        summary.errors.read, summary.errors.write, summary.errors.timeout, summary.errors.status))
    local credited, opens = 0, 0
    for _, thread in ipairs(threads) do
        credited = credited + (thread:get("credited") or 0)
        opens = opens + (thread:get("opens") or 0)
    end
    if credited > 0 then
        io.write(string.format("credited opens/s %.0f\n", opens / (summary.duration / 1e6)))
        io.write(string.format("credited %d fen\n", credited))
    end
end

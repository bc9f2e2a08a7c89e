-- The operator reloading the dashboard, one page after another. TOKEN: the operator's token.
local headers = {["Authorization"] = "Bearer " .. (os.getenv("TOKEN") or "")}
function request()
    return wrk.format("GET", "/dashboard", headers)
end
function done(summary, latency, requests)
    io.write(string.format("beside: %d requests, p50 %.1f ms, errors: status %d timeout %d\n", summary.requests,
        latency:percentile(50) / 1000, summary.errors.status, summary.errors.timeout))
end

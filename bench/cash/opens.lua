-- New players, each asking (and being offered a red packet) and then opening it; counts the opens
-- whose reply credited one, and the fen they credited.
-- RUN names the players, so every run on one server has players of its own.
dofile(os.getenv("COMMON"))
local run = os.getenv("RUN") or "open"
credited = 0
opens = 0
-- Odd requests offer a new player a red packet, even ones open it (a connection's requests go in order).
function request()
    counter = counter + 1
    local player = string.format("%s-%d-%d", run, id, math.floor((counter + 1) / 2))
    if counter % 2 == 1 then
        return post("/cash/look/ad/v2", player)
    end
    return post("/cash/cash/v2", player)
end
function response(status, headers, body)
    local yuan = body:match('"redMoney":([%d%.]+)')
    if yuan then
        credited = credited + math.floor(tonumber(yuan) * 100 + 0.5)
        opens = opens + 1
    end
end
function done(summary, latency, requests) report(summary, latency) end

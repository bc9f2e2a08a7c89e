-- Players asking whether a red packet is due, a few thousand players over and over.
dofile(os.getenv("COMMON"))
function request()
    counter = counter + 1
    return post("/cash/look/ad/v2", string.format("lookup-%d-%d", id, counter % 1000))
end
function done(summary, latency, requests) report(summary, latency) end

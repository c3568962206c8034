// Fuzzes the request framing: the input as the bytes of a loopback
// connection, arriving in pieces whose sizes the input's first byte picks,
// read request after request as the server reads them, each framed request
// parsed and its answer's head written for a body of its own.
#include "requestframe.h"
#include "webmessage.h"

#include <cstdint>
#include <string>

namespace {

class InputSource : public RequestSource {
  public:
    InputSource(const uint8_t *data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
    bool more(std::string &buffer, SteadyClock::time_point) override
    {
        if (at_ == size_)
            return false;
        size_t n = std::min(piece_, size_ - at_);
        buffer.append((const char *)data_ + at_, n);
        at_ += n;
        return true;
    }
    void sendInterim(std::string_view) override {}

  private:
    const uint8_t *data_;
    size_t size_, piece_, at_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    InputSource source(data + 1, size - 1, 1 + data[0] % 64);
    RequestLimits limits;
    limits.headBytes = 2048;
    std::string pending;
    auto bodyLimit = [](const std::string &path) -> size_t { return path.starts_with("/api/") ? 4096 : 0; };
    for (int requests = 0; requests < 64; requests++) {
        FramedRequest request = readRequest(source, pending, limits, bodyLimit);
        if (request.refusal != 0)
            break;
        Request req;
        if (parseRequest(request.bytes, req) != 0)
            break;
        std::optional<ByteRange> range;
        if (!rangeAsked(req, range))
            continue;
        Response res;
        res.body = req.body;
        answerHead(req, res, range, requests % 2 ? "timeout=5, max=1000" : "");
    }
    return 0;
}

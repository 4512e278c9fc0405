// The Telnet / RFC 2217 byte layer against any server stream: the decoder gives the same data
// and commands however the stream is cut, keeps subnegotiations bounded, and escaped data
// comes back unchanged; the option negotiation answers any sequence and stays consistent.
#include "link/rfc2217.h"
#include "tests/fuzz/fuzz_bench.h"

using namespace quillet;
using link::ByteVec;
using link::TelnetEvent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Choices choose(data, size);
  const std::size_t cut = static_cast<std::size_t>(choose.pick(64)) + 1;  // bytes per feed
  const std::span<const std::uint8_t> in(data, size);

  ByteVec whole;
  std::vector<TelnetEvent> wholeEvents;
  link::TelnetDecoder{}.feed(in, whole, wholeEvents);
  ByteVec pieces;
  std::vector<TelnetEvent> pieceEvents;
  link::TelnetDecoder dec;
  for (std::size_t at = 0; at < in.size(); at += cut) dec.feed(in.subspan(at, std::min(cut, in.size() - at)), pieces, pieceEvents);
  if (pieces != whole || pieceEvents != wholeEvents) fuzz::broken("the stream decodes otherwise when cut");
  if (whole.size() > in.size()) fuzz::broken("more data than bytes came");
  for (const TelnetEvent& e : wholeEvents)
    if (e.value.size() > 512) fuzz::broken("a subnegotiation past its bound");

  // The input as data: escaped and decoded, it is itself and nothing else.
  ByteVec plain;
  std::vector<TelnetEvent> none;
  link::TelnetDecoder{}.feed(link::escapeData(in), plain, none);
  if (!std::equal(plain.begin(), plain.end(), in.begin(), in.end()) || !none.empty())
    fuzz::broken("escaped data does not come back as it was");

  // The server's negotiations in the order they came: every answer is one well-formed command.
  link::TelnetOptions options;
  options.start();
  for (const TelnetEvent& e : wholeEvents) {
    if (e.kind != TelnetEvent::Kind::Negotiation) continue;
    const ByteVec reply = options.onNegotiation(e.verb, e.option);
    if (!reply.empty() && (reply.size() % 3 != 0 || reply[0] != link::telnet::IAC))
      fuzz::broken("a malformed answer to a negotiation");
  }
  if (options.ready() && !options.settled()) fuzz::broken("ready before every request was answered");
  if (options.settled() && !options.ready() && options.refusal().empty()) fuzz::broken("a refusal without a reason");
  (void)options.repeatPending();

  // The same bytes as a port name.
  const std::string name(reinterpret_cast<const char*>(data), size);
  if (const auto addr = link::parseNetworkPortName(name)) {
    if (!link::isNetworkPortName(name)) fuzz::broken("a parsed name that is not a network name");
    if (addr->host.empty()) fuzz::broken("a network name without a host");
  }
  return 0;
}

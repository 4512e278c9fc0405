// The Telnet / COM-PORT-OPTION byte layer of network ports: what goes on the wire, how the
// server's stream splits into data and commands, and how options are agreed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/rfc2217.h"

namespace quillet::testing {
namespace {

using link::ByteVec;
using link::TelnetEvent;
using namespace link::telnet;

// Each expected byte 0xFF (IAC) appears twice, in plain data and inside a command's value alike:
// the four input bytes 0xFF 0x00 0xFF 0xFF carry three IACs and so become seven, while the IAC SB
// and IAC SE that frame a command stay single.
TEST(Rfc2217Codec, EncodesDataAndCommandsWithEveryIacDoubled) {
  // The encoder runs while this table is built, so a throwing encoder fails the test before any
  // case is compared.
  const struct {
    const char* what;
    ByteVec got;
    ByteVec want;
  } cases[] = {
      {"plain data", link::escapeData(ByteVec{0x01, 0x81, 0x81}), {0x01, 0x81, 0x81}},
      {"0xFF data", link::escapeData(ByteVec{0xFF, 0x00, 0xFF, 0xFF}), {0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"DTR on", link::comPortCommand(SET_CONTROL, ByteVec{CONTROL_DTR_ON}), {IAC, SB, 44, 5, 8, IAC, SE}},
      {"DTR off", link::comPortCommand(SET_CONTROL, ByteVec{CONTROL_DTR_OFF}), {IAC, SB, 44, 5, 9, IAC, SE}},
      {"purge both", link::comPortCommand(PURGE_DATA, ByteVec{PURGE_BOTH}), {IAC, SB, 44, 12, 3, IAC, SE}},
      {"0xFF in a value", link::comPortCommand(SET_BAUDRATE, ByteVec{0, 0, 0xFF, 0xFF}),
       {IAC, SB, 44, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, IAC, SE}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Baud goes out as four big-endian bytes, so 4000000 is 0x003D0900; parity 0 goes out as 1 and
// stop bits 0 as 1.
TEST(Rfc2217Codec, LineSettingsBecomeBaudDataSizeParityAndStopSize) {
  const ByteVec want4M8N1 = {IAC, SB, 44, 1, 0x00, 0x3D, 0x09, 0x00, IAC, SE,  // 4000000
                             IAC, SB, 44, 2, 8, IAC, SE,  IAC, SB, 44, 3, 1, IAC, SE, IAC, SB, 44, 4, 1, IAC, SE};
  EXPECT_EQ(link::lineSettingsCommands({4000000, 0, 8, 0}), want4M8N1);
  // Here 921600 is 0x000E1000, parity 2 is sent as 3 and stop bits 1 as 3, so the wire values are
  // not the input values.
  const ByteVec want7E15 = {IAC, SB, 44, 1, 0x00, 0x0E, 0x10, 0x00, IAC, SE,  // 921600
                            IAC, SB, 44, 2, 7, IAC, SE, IAC, SB, 44, 3, 3, IAC, SE, IAC, SB, 44, 4, 3, IAC, SE};
  EXPECT_EQ(link::lineSettingsCommands({921600, 2, 7, 1}), want7E15);
  // Each bad setting differs from a good one in one field only (baud 0, parity 5, data size 9,
  // stop bits 3), so each field's range check is exercised on its own.
  for (const link::LineSettings bad : {link::LineSettings{0, 0, 8, 0}, link::LineSettings{9600, 5, 8, 0},
                                       link::LineSettings{9600, 0, 9, 0}, link::LineSettings{9600, 0, 8, 3}})
    EXPECT_FALSE(link::lineSettingsCommands(bad)) << bad.baud << " " << int(bad.parity) << int(bad.byteSize) << int(bad.stopBits);
}

// What ser2net 4.3 sends when a client connects to a Tessaly: its own offers, the answers to
// ours, a modem state notice, then the device's ready byte; and later a frame full of 0xFF.
const ByteVec kServerStream = {IAC, WILL, 3,  IAC, DO,   3,  IAC, WILL, 1,   IAC, DONT, 1,   IAC,  DO,  0,   IAC,
                               WILL, 0,   IAC, DO, 44,  IAC, SB,   44, 107, 0,   IAC,  SE,   0x24, 0x02, IAC, IAC,
                               IAC,  IAC, 0x00, IAC, SB, 44, 112, 3,  IAC, SE, IAC, IAC};

// Every IAC IAC pair in the stream yields one 0xFF of data, giving the six data bytes, and the two
// subnegotiations keep only their value bytes after the option.
TEST(Rfc2217Codec, DecodesTheSameWhereverTheStreamIsCut) {
  const ByteVec wantData = {0x24, 0x02, 0xFF, 0xFF, 0x00, 0xFF};
  const std::vector<TelnetEvent> wantEvents = {
      {TelnetEvent::Kind::Negotiation, WILL, 3, {}},        {TelnetEvent::Kind::Negotiation, DO, 3, {}},
      {TelnetEvent::Kind::Negotiation, WILL, 1, {}},        {TelnetEvent::Kind::Negotiation, DONT, 1, {}},
      {TelnetEvent::Kind::Negotiation, DO, 0, {}},          {TelnetEvent::Kind::Negotiation, WILL, 0, {}},
      {TelnetEvent::Kind::Negotiation, DO, 44, {}},         {TelnetEvent::Kind::Subnegotiation, 0, 44, {107, 0}},
      {TelnetEvent::Kind::Subnegotiation, 0, 44, {112, 3}},
  };
  // Chunk sizes run from one byte up to the whole stream, so every split point falls inside an IAC
  // pair, a negotiation or a subnegotiation at least once.
  for (std::size_t cut = 1; cut <= kServerStream.size(); ++cut) {
    link::TelnetDecoder dec;
    ByteVec data;
    std::vector<TelnetEvent> events;
    // The last chunk is shorter when the stream length is not a multiple of the chunk size; the
    // decoder keeps its state across feeds.
    for (std::size_t i = 0; i < kServerStream.size(); i += cut)
      dec.feed(std::span(kServerStream).subspan(i, std::min(cut, kServerStream.size() - i)), data, events);
    EXPECT_EQ(data, wantData) << "chunks of " << cut;
    EXPECT_EQ(events, wantEvents) << "chunks of " << cut;
  }
}

// Commands 241 and 249 carry no option byte, so skipping them must not swallow the data byte that
// follows.
TEST(Rfc2217Codec, DecoderSkipsOtherCommandsAndSurvivesABrokenSubnegotiation) {
  link::TelnetDecoder dec;
  ByteVec data;
  std::vector<TelnetEvent> events;
  // NOP and GA vanish; IAC SB .. IAC WILL ends the subnegotiation and still counts as WILL;
  // an endless subnegotiation is cut without growing.
  ByteVec in = {'a', IAC, 241, 'b', IAC, 249, IAC, SB, 44, 106, IAC, WILL, 3, 'c', IAC, SB, 44};
  // Five thousand value bytes go past whatever length the decoder keeps for a subnegotiation.
  in.insert(in.end(), 5000, 7);
  in.insert(in.end(), {IAC, SE, 'd'});
  dec.feed(in, data, events);
  EXPECT_EQ(data, (ByteVec{'a', 'b', 'c', 'd'}));
  // The three events are the subnegotiation broken off by WILL, the WILL itself and the overlong
  // subnegotiation, still reported with its option.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (TelnetEvent{TelnetEvent::Kind::Subnegotiation, 0, 44, {106}}));
  EXPECT_EQ(events[1], (TelnetEvent{TelnetEvent::Kind::Negotiation, WILL, 3, {}}));
  EXPECT_EQ(events[2].option, 44);
  EXPECT_LT(events[2].value.size(), 1000u);
}

// Our side asks for BINARY in both directions and offers COM-PORT-OPTION; ready() also needs the
// server to have agreed to all three.
TEST(Rfc2217Codec, NegotiatesBinaryBothWaysAndTheComPortOption) {
  link::TelnetOptions o;
  EXPECT_EQ(o.start(), (ByteVec{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
  // Until answers arrive, repeatPending() gives back the same requests as start().
  EXPECT_EQ(o.repeatPending(), (ByteVec{IAC, WILL, 0, IAC, DO, 0, IAC, WILL, 44}));
  EXPECT_FALSE(o.settled());
  const struct {
    std::uint8_t verb, option;
    ByteVec reply;
  } steps[] = {
      {WILL, 3, {IAC, DO, 3}},      // suppress-go-ahead offered: taken
      {DO, 3, {IAC, WILL, 3}},      //
      {WILL, 1, {IAC, DONT, 1}},    // echo: refused
      {DONT, 1, {}},                // already off: no answer, no loop
      {DO, 0, {}},                  // answers to our own requests need no reply
      {WILL, 0, {}},                //
      {DO, 44, {}},                 //
      {WILL, 0, {}},                // repeated: already on
      {DO, 24, {IAC, WONT, 24}},    // terminal type: refused
  };
  // Each reply is compared exactly, so an empty reply means nothing may be sent, which keeps the
  // two sides from answering each other endlessly.
  for (const auto& s : steps) EXPECT_EQ(o.onNegotiation(s.verb, s.option), s.reply) << int(s.verb) << " " << int(s.option);
  EXPECT_TRUE(o.settled());
  EXPECT_TRUE(o.ready());
  EXPECT_EQ(o.repeatPending(), ByteVec{});
  // The server turns binary off later: we agree, and are no longer ready.
  EXPECT_EQ(o.onNegotiation(WONT, 0), (ByteVec{IAC, DONT, 0}));
  EXPECT_FALSE(o.ready());
}

// A server's DO 0 and WILL 0 received before start() are answered at once, so start() then asks
// only for COM-PORT-OPTION.
TEST(Rfc2217Codec, WhatTheServerOfferedFirstIsNotAskedAgain) {
  link::TelnetOptions o;
  EXPECT_EQ(o.onNegotiation(DO, 0), (ByteVec{IAC, WILL, 0}));
  EXPECT_EQ(o.onNegotiation(WILL, 0), (ByteVec{IAC, DO, 0}));
  EXPECT_EQ(o.start(), (ByteVec{IAC, WILL, 44}));
  EXPECT_EQ(o.repeatPending(), (ByteVec{IAC, WILL, 44}));
  EXPECT_FALSE(o.settled());
  EXPECT_EQ(o.onNegotiation(DO, 44), ByteVec{});
  EXPECT_TRUE(o.settled());
  EXPECT_TRUE(o.ready());
}

// A refusal produces no reply yet still settles the negotiation, and refusal() names the option so
// the caller can report why the port is not usable.
TEST(Rfc2217Codec, ARefusedOptionSettlesWithAReason) {
  const struct {
    std::uint8_t verb, option;
    const char* reason;
  } refusals[] = {
      {DONT, 44, "COM-PORT-OPTION"},
      {DONT, 0, "binary"},
      {WONT, 0, "binary"},
  };
  for (const auto& r : refusals) {
    link::TelnetOptions o;
    o.start();
    // The answer the refusal replaces is skipped: DONT refuses our WILL, so the matching DO is
    // left out, and WONT refuses our DO, so the matching WILL is left out.
    for (const auto& [verb, option] : {std::pair{DO, std::uint8_t{0}}, std::pair{WILL, std::uint8_t{0}},
                                       std::pair{DO, std::uint8_t{44}}})
      if (option != r.option || (verb == DO) != (r.verb == DONT)) o.onNegotiation(verb, option);
    EXPECT_EQ(o.onNegotiation(r.verb, r.option), ByteVec{});
    EXPECT_TRUE(o.settled());
    EXPECT_FALSE(o.ready());
    EXPECT_NE(o.refusal().find(r.reason), std::string::npos) << o.refusal();
  }
}

TEST(Rfc2217Codec, PortNamesAndTheRemotePortList) {
  const struct {
    const char* name;
    std::optional<link::NetworkAddress> want;
  } names[] = {
      {"rfc2217://127.0.0.1:2217", link::NetworkAddress{"127.0.0.1", 2217}},
      {"RFC2217://bench-pi.local:7000", link::NetworkAddress{"bench-pi.local", 7000}},
      {"rfc2217://[::1]:65535", link::NetworkAddress{"::1", 65535}},
      {"rfc2217://host", std::nullopt},
      {"rfc2217://:2217", std::nullopt},
      {"rfc2217://host:0", std::nullopt},
      {"rfc2217://host:65536", std::nullopt},
      {"rfc2217://host:22x", std::nullopt},
      {"rfc2217://::1:2217", std::nullopt},
      {"rfc2217://a b:1", std::nullopt},
      {"/dev/ttyUSB0", std::nullopt},
      {"telnet://host:23", std::nullopt},
      {"tcp://esp-bridge:23", link::NetworkAddress{"esp-bridge", 23, true}},
      {"TCP://[::1]:7000", link::NetworkAddress{"::1", 7000, true}},
      {"tcp://host", std::nullopt},
      {"tcp://host:0", std::nullopt},
      {"tcp:/host:23", std::nullopt},
  };
  for (const auto& n : names) EXPECT_EQ(link::parseNetworkPortName(n.name), n.want) << n.name;
  // Only a name that starts with the scheme counts, so a device path containing it does not.
  EXPECT_TRUE(link::isNetworkPortName("Rfc2217://x"));
  EXPECT_FALSE(link::isNetworkPortName("/dev/rfc2217://x"));

  // The same server reached raw and through RFC 2217 is two ports: they behave differently.
  EXPECT_EQ(link::remotePorts({"rfc2217://lab:7000", "garbage", "rfc2217://LAB:7000", "rfc2217://lab:7001", "",
                               "rfc2217://[::1]:7000", "tcp://lab:7000", "TCP://Lab:7000"}),
            (std::vector<std::string>{"rfc2217://lab:7000", "rfc2217://lab:7001", "rfc2217://[::1]:7000", "tcp://lab:7000"}));
}

}  // namespace
}  // namespace quillet::testing

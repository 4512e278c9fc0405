/*
 * Sends images to the device in 128-byte blocks and picks which blocks need sending. writeBlock
 * fills a frame buffer that is reused across blocks, sends it and maps the status reply onto the
 * BlockWrite's error codes. The two writeBlocks loops cover the whole image or only chosen
 * addresses and stop at the first refusal. changedBlocks pads each block with 0xFF the way
 * writeBlock does, so its addresses fit the address overload.
 */
#include "device/transfer.h"

#include <algorithm>

#include "device/catalogue.h"
#include "link/connection.h"

namespace quillet::device {

namespace {

// One block: its header, the image's bytes from address on, 0xFF past the image's end.
Result<Done> writeBlock(Session& s, std::span<const std::uint8_t> image, const BlockWrite& how, std::size_t a,
                        std::vector<std::uint8_t>& tx) {
  // Assigning the header replaces whatever the previous block left in tx, while the reused buffer
  // keeps its allocation.
  tx = how.header(a);
  const std::size_t data = tx.size();
  tx.resize(data + kBlockBytes, 0xFF);
  // a must lie inside the image. For a 300-byte image at a = 256, 44 bytes are copied and the last
  // 84 stay 0xFF.
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(a), std::min(kBlockBytes, image.size() - a),
              tx.begin() + static_cast<std::ptrdiff_t>(data));
  s.conn.send_cmd(how.command, tx.data(), tx.size());
  switch (getStatusReply(s.conn)) {
    case StatusReply::Accepted: break;
    case StatusReply::FrameFailed: return how.noReply;
    case StatusReply::WrongLength: return how.wrongLength;
    case StatusReply::Refused: return how.refused;
  }
  return Done{};
}

}  // namespace

Result<Done> writeBlocks(Session& s, std::span<const std::uint8_t> image, const BlockWrite& how) {
  std::vector<std::uint8_t> tx;
  for (std::size_t a = 0; a < image.size(); a += kBlockBytes) {
    if (auto sent = writeBlock(s, image, how, a, tx); !sent) return sent;
    // Progress can pass the image size and is clamped by the gauge. For 300 bytes the values are
    // 128, 256, then 384, shown as 300.
    s.setProgress(static_cast<int>(a + kBlockBytes));
  }
  return Done{};
}

Result<Done> writeBlocks(Session& s, std::span<const std::uint8_t> image, const BlockWrite& how,
                         std::span<const std::size_t> addresses) {
  std::vector<std::uint8_t> tx;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (auto sent = writeBlock(s, image, how, addresses[i], tx); !sent) return sent;
    s.setProgress(static_cast<int>((i + 1) * kBlockBytes));
  }
  return Done{};
}

std::vector<std::size_t> changedBlocks(std::span<const std::uint8_t> image, std::span<const std::uint8_t> current) {
  std::vector<std::size_t> changed;
  for (std::size_t a = 0; a < image.size(); a += kBlockBytes) {
    const auto block = image.subspan(a, std::min(kBlockBytes, image.size() - a));
    // A block that current does not fully cover counts as changed, even if current holds part of
    // it.
    if (a + kBlockBytes > current.size()) {
      changed.push_back(a);
      continue;
    }
    const auto held = current.subspan(a, kBlockBytes);
    // The image's bytes must match, and the rest of the held block must be 0xFF, which is what a
    // padded write would leave.
    const bool same = std::equal(block.begin(), block.end(), held.begin()) &&
                      std::all_of(held.begin() + static_cast<std::ptrdiff_t>(block.size()), held.end(),
                                  [](std::uint8_t b) { return b == 0xFF; });
    if (!same) changed.push_back(a);
  }
  return changed;
}

}  // namespace quillet::device

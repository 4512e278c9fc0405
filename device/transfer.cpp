#include "device/transfer.h"

#include <algorithm>

#include "device/catalogue.h"
#include "link/connection.h"

namespace quillet::device {

Result<Done> writeBlocks(Session& s, std::span<const std::uint8_t> image, const BlockWrite& how) {
  std::vector<std::uint8_t> tx;
  for (std::size_t a = 0; a < image.size(); a += kBlockBytes) {
    tx = how.header(a);
    const std::size_t data = tx.size();
    tx.resize(data + kBlockBytes, 0xFF);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(a), std::min(kBlockBytes, image.size() - a),
                tx.begin() + static_cast<std::ptrdiff_t>(data));
    s.conn.send_cmd(how.command, tx.data(), tx.size());
    switch (getStatusReply(s.conn)) {
      case StatusReply::Accepted: break;
      case StatusReply::FrameFailed: return how.noReply;
      case StatusReply::WrongLength: return how.wrongLength;
      case StatusReply::Refused: return how.refused;
    }
    s.setProgress(static_cast<int>(a + kBlockBytes));
  }
  return Done{};
}

}  // namespace quillet::device

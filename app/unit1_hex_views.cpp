// The window's side of its hex views: the chip write and the emulator upload of a view's
// edited bytes, each read back and compared, with what the view's status says of it. One more
// file of TForm1 (app/unit1.h).
#include "app/unit1.h"

#include <functional>
#include <span>

#include <QComboBox>
#include <QPushButton>

#include "app/hex_view.h"
#include "device/catalogue.h"
#include "emulator/image_transfer.h"
#include "image/compare.h"
#include "programmer/chip_transfer.h"
#include "programmer/verify.h"

namespace quillet::app {

HexView* TForm1::attachView(HexView* view) {
  view->setDeviceActions([this](std::vector<std::uint8_t> image) { return writeImageToChip(image); },
                         [this](std::vector<std::uint8_t> image) { return uploadImageToEmulator(image); });
  view->setDeviceEnabled(bWriteEE->isEnabled(), bUpload->isEnabled());
  connect(this, &TForm1::deviceTargetsChanged, view, &HexView::setDeviceEnabled);
  return view;
}

namespace {

// "1 byte differs, the first at 0x0010 (edited 31, read back B1)".
QString differenceText(const image::Comparison& c) {
  const auto hexByte = [](int b) {
    return b < 0 ? QStringLiteral("none") : QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper();
  };
  return QStringLiteral("%1 %2, the first at 0x%3 (edited %4, read back %5)")
      .arg(static_cast<qulonglong>(c.differing))
      .arg(c.differing == 1 ? QStringLiteral("byte differs") : QStringLiteral("bytes differ"))
      .arg(QString::number(static_cast<qulonglong>(c.firstOffset), 16).rightJustified(4, QLatin1Char('0')).toUpper())
      .arg(hexByte(c.fileByte), hexByte(c.chipByte));
}

}  // namespace

// What the device holds once it was sent, and how it compares with what was sent.
struct ReadBack {
  image::Comparison comparison;
  std::vector<std::uint8_t> bytes;
};

// One device the hex view sends its edited bytes to: the button whose set follows, how much it
// holds, the two steps (each logging its own first line), the title of what it read back, and
// what the view's status says.
struct TForm1::EditedSend {
  Button button;
  int family;
  std::size_t size;
  QString title;
  std::function<device::Result<std::vector<std::uint8_t>>(std::span<const std::uint8_t>)> send;
  std::function<device::Result<ReadBack>(std::span<const std::uint8_t>)> readBack;
  QString tooLarge;        // %1 the image's bytes, %2 what the device holds
  QString sendFailed;      // %1 the log's error number
  QString readBackFailed;  // %1 the log's error number
  QString differs;         // followed by where
  QString done;
  QString holder;          // "the 24c02": what holds the bytes once done
};

DeviceOutcome TForm1::sendEdited(const EditedSend& how, const std::vector<std::uint8_t>& image) {
  if (image.size() > how.size)
    return {false, how.tooLarge.arg(static_cast<qulonglong>(image.size())).arg(static_cast<qulonglong>(how.size)), {}};
  std::optional<device::Error> sendFailed;
  std::optional<device::Result<ReadBack>> back;
  runClick(how.button, how.family, [&]() -> std::optional<device::Error> {
    sendFailed = how.send(image).failure();
    if (sendFailed) return sendFailed;
    back = how.readBack(image);
    return back->failure();
  });
  if (sendFailed) return {false, how.sendFailed.arg(sendFailed->logNumber()), {}};
  if (!back->ok()) return {false, how.readBackFailed.arg(back->error().logNumber()), {}};
  ReadBack& read = back->value();
  const image::Comparison comparison = read.comparison;
  keepImage(std::move(read.bytes), how.title);
  if (!comparison.same()) return {false, how.differs + differenceText(comparison) + '.', {}};
  return {true, how.done, how.holder};
}

DeviceOutcome TForm1::writeImageToChip(const std::vector<std::uint8_t>& image) {
  const device::Selection sel = selection();
  const QString model = cbModel->currentText();
  return sendEdited(
      {Button::bWriteEE, sel.family, static_cast<std::size_t>(device::modelSize(sel.family, sel.model)),
       QStringLiteral("Chip"),
       [this, sel](std::span<const std::uint8_t> bytes) {
         session_->report.logLine("Writing edited image...");
         return programmer::bWriteEEClick(*session_, sel, bytes);
       },
       [this, sel](std::span<const std::uint8_t> bytes) -> device::Result<ReadBack> {
         session_->report.logLine("Verifying edited image...");
         auto v = programmer::verifyChip(*session_, sel, bytes, bytes.size());
         if (!v) return v.error();
         return ReadBack{v->comparison, std::move(v.value().chip)};
       },
       QStringLiteral("The image has %1 bytes; the ") + model + QStringLiteral(" holds %2. Nothing was written."),
       QStringLiteral("The write failed (Error: %1); the chip may hold part of the image."),
       QStringLiteral("Written, but the read back failed (Error: %1)."),
       QStringLiteral("Written, but the chip differs: "),
       QStringLiteral("Written to the %1 and verified.").arg(model), QStringLiteral("the ") + model},
      image);
}

DeviceOutcome TForm1::uploadImageToEmulator(const std::vector<std::uint8_t>& image) {
  return sendEdited(
      {Button::bUpload, device::kFamilyMicrowire, emulator::imageSize(*session_), QStringLiteral("Emulator"),
       [this](std::span<const std::uint8_t> bytes) {
         emulator::uploadPrologue(*session_, "Upload edited image to emulator...");
         return emulator::bUploadClick(*session_, bytes);
       },
       [this](std::span<const std::uint8_t> bytes) -> device::Result<ReadBack> {
         session_->report.logLine("Verifying edited image...");
         auto c = emulator::compareEmulator(*session_, bytes, bytes.size());
         if (!c) return c.error();
         return ReadBack{c->comparison, std::move(c.value().memory)};
       },
       QStringLiteral("The image has %1 bytes; the emulator holds %2. Nothing was uploaded."),
       QStringLiteral("The upload failed (Error: %1)."),
       QStringLiteral("Uploaded, but the read back failed (Error: %1)."),
       QStringLiteral("Uploaded, but the emulator differs: "),
       QStringLiteral("Uploaded to the emulator and verified."), QStringLiteral("the emulator")},
      image);
}

}  // namespace quillet::app

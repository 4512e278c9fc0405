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
#include "job/transfer.h"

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

// The emulator's side: the upload, then the memory downloaded and compared. No other face
// reads an upload back, so this pair is the window's own.
job::JobOutcome uploadAndCompare(device::Session& s, std::span<const std::uint8_t> bytes, job::JobFace& face) {
  job::JobOutcome o;
  emulator::uploadPrologue(s, "Upload edited image to emulator...");
  auto uploaded = emulator::bUploadClick(s, bytes);
  if (!uploaded) {
    o.ending = job::Ending::Failed;
    o.error = uploaded.error();
    return o;
  }
  face.stepEnds(job::Step::Upload, nullptr);
  s.report.logLine("Verifying edited image...");
  auto c = emulator::compareEmulator(s, bytes, bytes.size());
  if (!c) {
    o.ending = job::Ending::Failed;
    o.error = c.error();
    return o;
  }
  o.comparison = c->comparison;
  o.bytes = std::move(c.value().memory);
  if (!c->same()) o.ending = job::Ending::Differs;
  return o;
}

// What a hex view's send tells the window: whether the bytes went out, so that a failure
// after it is the read back's.
class SendFace final : public job::JobFace {
 public:
  void stepEnds(job::Step step, const image::Comparison*) override {
    if (step == job::Step::Write || step == job::Step::Upload) sent = true;
  }
  bool sent = false;
};

}  // namespace

// One device the hex view sends its edited bytes to: the button whose set follows, how much it
// holds, the job that sends them and reads them back (each step logging its own first line),
// the title of what it read back, and what the view's status says.
struct TForm1::EditedSend {
  Button button;
  int family;
  std::size_t size;
  QString title;
  std::function<job::JobOutcome(std::span<const std::uint8_t>, job::JobFace&)> sendAndReadBack;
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
  SendFace face;
  job::JobOutcome o;
  runClick(how.button, how.family, [&]() -> std::optional<device::Error> {
    o = how.sendAndReadBack(image, face);
    return o.error;
  });
  if (o.error) return {false, (face.sent ? how.readBackFailed : how.sendFailed).arg(o.error->logNumber()), {}};
  keepImage(std::move(o.bytes), how.title);
  if (o.ending == job::Ending::Differs) return {false, how.differs + differenceText(*o.comparison) + '.', {}};
  return {true, how.done, how.holder};
}

DeviceOutcome TForm1::writeImageToChip(const std::vector<std::uint8_t>& image) {
  const device::Selection sel = selection();
  const QString model = cbModel->currentText();
  return sendEdited(
      {Button::bWriteEE, sel.family, static_cast<std::size_t>(device::modelSize(sel.family, sel.model)),
       QStringLiteral("Chip"),
       [this, sel](std::span<const std::uint8_t> bytes, job::JobFace& face) {
         const job::ChipWrite w{sel, false, true, bytes.size(), "Writing edited image...", "Verifying edited image..."};
         return job::writeChip(*session_, w, bytes, face);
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
       [this](std::span<const std::uint8_t> bytes, job::JobFace& face) { return uploadAndCompare(*session_, bytes, face); },
       QStringLiteral("The image has %1 bytes; the emulator holds %2. Nothing was uploaded."),
       QStringLiteral("The upload failed (Error: %1)."),
       QStringLiteral("Uploaded, but the read back failed (Error: %1)."),
       QStringLiteral("Uploaded, but the emulator differs: "),
       QStringLiteral("Uploaded to the emulator and verified."), QStringLiteral("the emulator")},
      image);
}

}  // namespace quillet::app

// The trace view filled from a run of the simulated device's scripted target: the table's rows
// and filters, the access map's tints, tooltip and click list, the changes after a Download, a
// new run and a cleared log, words lost to a dropped byte; and the table's bound on a run far
// longer than it shows.
#include <functional>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

#include "app/access_map.h"
#include "app/trace_record.h"
#include "app/trace_table.h"
#include "app/trace_view.h"
#include "link/port_list.h"
#include "logstore/line_store.h"
#include "sim/sim_device.h"
#include "tests/app/window_fixture.h"

using namespace quillet;
using namespace quillet::testing;

namespace {

// What the target does on a 93c46 in 8-bit organisation (7 address bits), word by word.
std::vector<sim::TargetAccess> script() {
  return {
      {0, 0x60, std::nullopt},  // #0 EWEN
      {1, 0x10, 0xA5},          // #1 WRITE 0x10
      {2, 0x10, std::nullopt},  // #2 READ
      {2, 0x10, std::nullopt},  // #3 READ
      {2, 0x20, std::nullopt},  // #4 READ
      {3, 0x30, std::nullopt},  // #5 ERASE, but the memory keeps its byte
      {0, 0x00, std::nullopt},  // #6 EWDS
      {1, 0x11, 0x33},          // #7 WRITE while writes are disabled
      {2, 0x40, 0x42},          // #8 READ, yet the byte changes
      {2, 0x90, std::nullopt},  // #9 READ past the address field
  };
}

QStringList rowTexts(const app::TraceTableModel& m) {
  QStringList rows;
  for (int r = 0; r < m.rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < m.columnCount(); ++c) cells << m.data(m.index(r, c), Qt::DisplayRole).toString();
    rows << cells.join(QLatin1Char(' '));
  }
  return rows;
}

QStringList seqs(const app::TraceTableModel& m) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.data(m.index(r, app::TraceTableModel::Seq), Qt::DisplayRole).toString();
  return out;
}

}  // namespace

class TraceViewTest : public QObject, public SimulatedWindow {
  Q_OBJECT

 private Q_SLOTS:
  void init() { prepare(); }
  void cleanup() { close(); }

  // One traced run seen through the view, then downloaded.
  void viewMapAndChangesOfARun() {
    runScript();
    app::TraceView* v = view();
    const QStringList all = {
        "0 00:0060 EWEN 0x60 - ",
        "1 01:0010 WRITE 0x10 0x0010 ",
        "2 02:0010 READ 0x10 0x0010 ",
        "3 02:0010 READ 0x10 0x0010 ",
        "4 02:0020 READ 0x20 0x0020 ",
        "5 03:0030 ERASE 0x30 0x0030 ",
        "6 00:0000 EWDS 0x00 - ",
        "7 01:0011 WRITE 0x11 0x0011 write-not-enabled",
        "8 02:0040 READ 0x40 0x0040 ",
        "9 02:0090 READ 0x90 - address-too-wide",
    };
    QCOMPARE(rowTexts(*v->model()), all);
    QCOMPARE(v->tableNote(), QStringLiteral("#0 - #9 of 10 words"));
    // The main log keeps the device's lines as they came.
    for (const char* raw : {"00:0060", "01:0010", "02:0090"}) QVERIFY(form->logLines().contains(raw));
    QVERIFY2(v->summary().startsWith("93c46 8bit: 10 words (READ 5, WRITE 2, ERASE 1, EWEN 1, EWDS 1), 2 flagged"),
             qPrintable(v->summary()));

    // Filters, by the controls a user sets.
    auto* instruction = child<QComboBox>(*v, "traceInstruction");
    auto* from = child<QLineEdit>(*v, "traceFrom");
    auto* to = child<QLineEdit>(*v, "traceTo");
    struct Case {
      const char* instruction;
      const char* from;
      const char* to;
      bool flagged;
      QStringList rows;
    };
    const Case cases[] = {
        {"READ", "", "", false, {"2", "3", "4", "8", "9"}},
        {"All instructions", "0x10", "11", false, {"1", "2", "3", "7"}},
        {"READ", "10", "0x20", false, {"2", "3", "4"}},
        {"All instructions", "", "", true, {"7", "9"}},
        {"WRAL", "", "", false, {}},
    };
    for (const Case& c : cases) {
      from->setText(QString::fromLatin1(c.from));
      to->setText(QString::fromLatin1(c.to));
      child<QCheckBox>(*v, "traceFlagged")->setChecked(c.flagged);
      instruction->setCurrentText(QString::fromLatin1(c.instruction));
      Q_EMIT from->editingFinished();
      QCOMPARE(seqs(*v->model()), c.rows);
      QCOMPARE(v->tableNote(), QStringLiteral("%1 matches").arg(c.rows.size()));
    }
    // A flagged row says why in its tooltip.
    instruction->setCurrentText(QStringLiteral("WRITE"));
    QCOMPARE(seqs(*v->model()), QStringList({"1", "7"}));
    QCOMPARE(v->model()->data(v->model()->index(1, app::TraceTableModel::Check), Qt::ToolTipRole).toString(),
             QString::fromLatin1(trace::checkSentence(trace::kWriteNotEnabled)));
    QVERIFY(!v->model()->data(v->model()->index(0, app::TraceTableModel::Check), Qt::ToolTipRole).isValid());

    // The map: tinted where the target went, by what it did there.
    app::AccessMap* map = v->accessMap();
    const QColor written = map->tintAt(0x10), read = map->tintAt(0x20), erased = map->tintAt(0x30);
    QCOMPARE(written.rgb(), app::accessColor(app::kKindWrite).rgb());
    QCOMPARE(read.rgb(), app::accessColor(app::kKindRead).rgb());
    QCOMPARE(erased.rgb(), app::accessColor(app::kKindErase).rgb());
    QVERIFY(written.alpha() > read.alpha());  // three accesses against one
    QVERIFY(!map->tintAt(0x50).isValid());
    QVERIFY(!map->tintAt(0x7F).isValid());
    // As painted: the cells' backgrounds on screen.
    v->tabs()->setCurrentWidget(map);
    app::AccessMapCanvas* canvas = map->canvas();
    canvas->resize(700, 400);
    const QImage shot = canvas->viewport()->grab().toImage();
    const auto pixel = [&](std::size_t offset) {
      const QRect cell = canvas->cellRect(offset, image::Side::A);
      return QColor(shot.pixel(cell.topLeft() + QPoint(1, 1)));
    };
    QVERIFY(pixel(0x10).red() > pixel(0x10).blue());
    QVERIFY(pixel(0x20).blue() > pixel(0x20).red());
    QCOMPARE(pixel(0x50), canvas->palette().color(QPalette::Base));

    QCOMPARE(map->toolTipAt(0x10), QStringLiteral("0x10: reads 2, writes 1, erases 0, first #1, last #3"));
    QCOMPARE(map->toolTipAt(0x50), QStringLiteral("0x50: not accessed"));
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->cellRect(0x10, image::Side::A).center());
    QCOMPARE(map->listed(), QStringList({"#1  01:0010  WRITE  addr 0x10  bytes 0x0010",
                                         "#2  02:0010  READ   addr 0x10  bytes 0x0010",
                                         "#3  02:0010  READ   addr 0x10  bytes 0x0010"}));
    QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->cellRect(0x50, image::Side::A).center());
    QCOMPARE(map->listed(), QStringList());
    QCOMPARE(map->listTitle(), QStringLiteral("0x50: not accessed"));

    // After the run, Download: each changed byte and whether the trace explains it.
    QCOMPARE(v->changesNote(), QStringLiteral("Download BIN after the run to see what the target changed."));
    download();
    v->refreshNow();
    QCOMPARE(v->changeRows(), QStringList({"0x0010 | 70 | A5 | traced: writes 1, erases 0",
                                           "0x0011 | 77 | 33 | traced: writes 1, erases 0",
                                           "0x0040 | C0 | 42 | ! no WRITE, ERASE, ERAL or WRAL traced here",
                                           "address 0x30 | - | - | ! traced writes 0, erases 1, but nothing changed"}));
    QCOMPARE(v->changesNote(), QStringLiteral("3 bytes changed, 1 of them with no traced write; 1 address written with no change."));
  }

  // A new run starts the view over; a log cleared by a new connect keeps the counts but lists
  // nothing it no longer holds.
  void newRunAndClearedLog() {
    runScript();
    app::TraceView* v = view();
    QCOMPARE(v->model()->rowCount(), 10);

    click("bDisconnect");
    click("bInfo");  // the log starts anew
    v->refreshNow();
    QCOMPARE(v->model()->rowCount(), 0);
    QCOMPARE(v->tableNote(), QStringLiteral("The log was cleared since: the 10 words are counted but can no longer be listed."));
    QVERIFY(v->accessMap()->tintAt(0x10).isValid());
    QTest::mouseClick(v->accessMap()->canvas()->viewport(), Qt::LeftButton, {},
                      v->accessMap()->canvas()->cellRect(0x10, image::Side::A).center());
    QVERIFY2(v->accessMap()->listTitle().contains("listed: the last 0 still in the log"), qPrintable(v->accessMap()->listTitle()));

    chooseInNextDialog(box->dir.filePath(QStringLiteral("image.bin")));
    click("bUpload");
    child<QRadioButton>(*form, "rgDebugOff")->click();
    click("bStart");
    click("bStart");
    v->refreshNow();
    QCOMPARE(v->model()->rowCount(), 0);
    QCOMPARE(v->tableNote(), QStringLiteral("This run is not traced (Debug OFF)."));
    QVERIFY(!v->accessMap()->tintAt(0x10).isValid());
  }

  // A byte the reader drops during a run flags the word after it, wherever the view decodes it
  // from the log again; the words around it are the ones the device sent.
  void aDroppedByteFlagsTheNextWord() {
    runScript([this] {
      dev->with([&](sim::Firmware& f) {
        // A lone byte, silence far longer than the reader's 10 ms read, then two whole words:
        // READ 0x50, READ 0x51.
        const std::int64_t now = dev->clock().nowMs();
        f.sendRaw({0x42}, now);
        f.sendRaw({0x50, 0x80, 0x51, 0x80}, now + 2000);
        return 0;
      });
      dev->notify();
      QTRY_COMPARE((view()->refreshNow(), view()->model()->rowCount()), 12);
    });
    app::TraceView* v = view();
    const QStringList rows = rowTexts(*v->model());
    QCOMPARE(rows.mid(8), QStringList({
                              "8 02:0040 READ 0x40 0x0040 ",
                              "9 02:0090 READ 0x90 - address-too-wide",
                              "10 02:0050 READ 0x50 0x0050 words-lost",
                              "11 02:0051 READ 0x51 0x0051 ",
                          }));
    QCOMPARE(v->model()->data(v->model()->index(10, app::TraceTableModel::Check), Qt::ToolTipRole).toString(),
             QString::fromLatin1(trace::checkSentence(trace::kWordsLost)));
    QVERIFY2(v->summary().startsWith("93c46 8bit: 12 words (READ 7, WRITE 2, ERASE 1, EWEN 1, EWDS 1), 3 flagged"),
             qPrintable(v->summary()));
    QCOMPARE(form->traceRecord().stats().flagged(trace::kWordsLost), std::uint64_t{1});
    // The log shows the words as they came, and nothing of the dropped byte.
    QStringList traced;
    for (const QString& line : form->logLines())
      if (line.size() == 7 && line[2] == QLatin1Char(':')) traced << line;
    QCOMPARE(traced.mid(8), QStringList({"02:0040", "02:0090", "02:0050", "02:0051"}));

    child<QCheckBox>(*v, "traceFlagged")->setChecked(true);
    QCOMPARE(seqs(*v->model()), QStringList({"7", "9", "10"}));
    app::AccessMap* map = v->accessMap();
    QTest::mouseClick(map->canvas()->viewport(), Qt::LeftButton, {}, map->canvas()->cellRect(0x50, image::Side::A).center());
    QCOMPARE(map->listed(),
             QStringList({"#10  02:0050  READ   addr 0x50  bytes 0x0050  ! Trace words were lost just before this one."}));
  }

  // Gaps as the batcher hands them over: before a batch's first word, after its last (marking
  // the next batch's first), alone in an empty batch, before the first word of a page (where the
  // table starts decoding again), and more of them than the record keeps.
  void lostMarksAcrossBatchesAndPages() {
    logstore::LineStore store;
    app::TraceRecord record(store);
    record.start(*trace::Geometry::ofModel(0), true, std::nullopt);
    const auto add = [&](std::vector<std::uint16_t> words, std::vector<std::size_t> gaps) {
      const std::uint64_t first = store.size();
      for (const auto w : words) store.appendWord(w);
      record.add(words, first, gaps);
    };
    constexpr std::uint16_t kEwen = 0x0060, kRead = 0x8005, kEwds = 0x0000, kWrite = 0x4005;
    add({kEwen, kRead, kRead}, {0, 3});  // #0 flagged, and the gap after #2 flags #3
    add({kRead}, {});                    // #3
    add({}, {0});                        // a gap on its own flags #4
    add({kRead, kRead}, {});             // #4, #5
    std::vector<std::uint16_t> fill(app::TraceRecord::kPageWords - 7, kRead);
    fill.back() = kEwds;
    add(fill, {});                        // up to #4094, the EWDS
    add({kRead, kWrite, kRead}, {1, 2});  // #4095; #4096 opens page 1, writes disabled; #4097
    // More gaps than the record keeps: the stats count them all, the rows past the cap lose
    // the check.
    const std::uint64_t kept = app::TraceRecord::kMaxLostMarks - 5;
    std::vector<std::size_t> everyWord(kept + 2);
    for (std::size_t i = 0; i < everyWord.size(); ++i) everyWord[i] = i;
    add(std::vector<std::uint16_t>(everyWord.size(), kRead), everyWord);

    app::TraceTableModel model(record);
    model.restart();
    const auto check = [&](std::uint64_t seq) {
      const int row = model.goTo(seq);
      return model.data(model.index(row, app::TraceTableModel::Check), Qt::DisplayRole).toString();
    };
    const struct {
      std::uint64_t seq;
      const char* check;
    } cases[] = {
        {0, "words-lost"}, {1, ""}, {2, ""}, {3, "words-lost"}, {4, "words-lost"}, {5, ""},
        {4095, ""}, {4096, "write-not-enabled,words-lost"}, {4097, "words-lost"},
        {4098, "words-lost"}, {4097 + kept, "words-lost"}, {4098 + kept, ""}, {4099 + kept, ""},
    };
    for (const auto& c : cases) QCOMPARE(check(c.seq), QString::fromLatin1(c.check));
    QCOMPARE(record.words(), 4100 + kept);
    QCOMPARE(record.stats().flagged(trace::kWordsLost), 7 + kept);
  }

  // A run far longer than the table: it shows the last rows, a place gone to, the last matches
  // of a filter, each decoded with the write-enable state of its place in the run.
  void tableStaysBoundedOnALongRun() {
    logstore::LineStore store;
    app::TraceRecord record(store);
    record.start(*trace::Geometry::ofModel(0), true, std::nullopt);
    store.append("Emulator Started.");
    constexpr std::uint64_t kWords = 3 * app::TraceTableModel::kMaxRows;
    // EWEN first, EWDS at #150000: the writes after it are flagged, those before are not.
    std::vector<std::uint16_t> batch;
    for (std::uint64_t seq = 0; seq < kWords; ++seq) {
      std::uint16_t w = static_cast<std::uint16_t>(0x4000 | (seq % 128));  // WRITE
      if (seq == 0) w = 0x0060;
      if (seq == 150000) w = 0x0000;
      batch.push_back(w);
      if (batch.size() == 1000) {
        const std::uint64_t first = store.size();
        for (const auto x : batch) store.appendWord(x);
        record.add(batch, first);
        batch.clear();
      }
    }
    app::TraceTableModel model(record);
    model.restart();
    QCOMPARE(model.rowCount(), app::TraceTableModel::kMaxRows);
    QCOMPARE(model.seqAt(0), kWords - app::TraceTableModel::kMaxRows);
    const auto cell = [&](int row, int column) { return model.data(model.index(row, column), Qt::DisplayRole).toString(); };
    QCOMPARE(cell(model.rowCount() - 1, app::TraceTableModel::Raw), QString::fromStdString(trace::rawText(0x4000 | ((kWords - 1) % 128))));
    QCOMPARE(cell(model.rowCount() - 1, app::TraceTableModel::Check), QStringLiteral("write-not-enabled"));

    const int row = model.goTo(149999);
    QCOMPARE(model.seqAt(row), std::uint64_t{149999});
    QCOMPARE(cell(row, app::TraceTableModel::Check), QString());
    QCOMPARE(cell(row + 1, app::TraceTableModel::Instruction), QStringLiteral("EWDS"));
    QCOMPARE(cell(row + 2, app::TraceTableModel::Check), QStringLiteral("write-not-enabled"));
    QVERIFY(model.rowCount() <= app::TraceTableModel::kMaxRows);

    // More words while not following: the rows stay where the user went.
    const std::uint64_t shownFirst = model.seqAt(0);
    const std::uint64_t first = store.size();
    std::vector<std::uint16_t> more(500, 0x8005);
    for (const auto x : more) store.appendWord(x);
    record.add(more, first);
    model.refresh();
    QCOMPARE(model.seqAt(0), shownFirst);

    app::TraceFilter writes;
    writes.instruction = trace::Instruction::Write;
    model.setFilter(writes);
    QCOMPARE(model.rowCount(), app::TraceTableModel::kMaxRows);
    QCOMPARE(model.note(), QStringLiteral("showing the last 100000 matches"));
    QCOMPARE(model.seqAt(model.rowCount() - 1), kWords - 1);
    // Matches that come later push the oldest out.
    const std::uint64_t first2 = store.size();
    std::vector<std::uint16_t> later(10, 0x4001);
    for (const auto x : later) store.appendWord(x);
    record.add(later, first2);
    model.refresh();
    QCOMPARE(model.rowCount(), app::TraceTableModel::kMaxRows);
    QCOMPARE(model.seqAt(model.rowCount() - 1), record.words() - 1);
  }

 private:
  app::TraceView* view() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* v = qobject_cast<app::TraceView*>(w)) return v;
    qFatal("no trace view");
    return nullptr;
  }

  // Connect, upload an image, open the view, run the script traced (and whileRunning) and stop.
  void runScript(const std::function<void()>& whileRunning = {}) {
    sim::Config config;
    config.target = script();
    openWindow(std::move(config));
    click("bInfo");
    QByteArray image(2048, '\0');
    for (int i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7);
    chooseInNextDialog(writeFile(QStringLiteral("image.bin"), image));
    click("bUpload");

    menuEntry(*form, QStringLiteral("&Trace View..."))->trigger();
    app::TraceView* v = view();
    QVERIFY(v->isVisible());
    child<QRadioButton>(*form, "rgDebugOn")->click();
    click("bStart");
    // All ten words, however busy the window was when the run's clear reached it.
    QTRY_COMPARE((v->refreshNow(), v->model()->rowCount()), 10);
    if (whileRunning) whileRunning();
    click("bStart");
    QCOMPARE(child<QPushButton>(*form, "bStart")->text(), QStringLiteral("Start Emulator"));
    v->refreshNow();
  }
  void download() {
    chooseInNextDialog(box->dir.filePath(QStringLiteral("after.bin")));
    click("bDownload");
  }
};

QUILLET_WINDOW_TEST_MAIN(TraceViewTest)
#include "trace_view_test.moc"

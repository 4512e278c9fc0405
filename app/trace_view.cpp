/*
 * Builds the trace window and keeps it current from a TraceRecord, polling every kRepaintMs rather
 * than being told of each word. refreshNow compares the record's run number, first listed line,
 * word count and changes number with the values it last saw, and restarts or refreshes the table
 * model, access map, plot and Changes tab only for what moved. The filter controls and the go-to
 * box only feed the model and then re-read its note. The summary and note getters return the
 * labels' text, as the user sees it.
 */
#include "app/trace_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/access_map.h"
#include "app/trace_plot.h"
#include "app/trace_record.h"
#include "app/trace_table.h"

namespace quillet::app {

namespace {

// Two upper-case, zero-padded hex digits: 10 gives "0A", 255 gives "FF".
QString hexByte(std::uint8_t b) { return QString::number(b, 16).rightJustified(2, QLatin1Char('0')).toUpper(); }

// An address typed as hex, with or without "0x".
std::optional<std::uint32_t> parseAddress(QString text) {
  text = text.trimmed();
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  bool ok = false;
  // Empty or non-hex text fails here and gives nullopt, so a blank field sets no bound: "0x1f"
  // gives 31, "" and "zz" give nothing.
  const uint v = text.toUInt(&ok, 16);
  return ok ? std::optional<std::uint32_t>(v) : std::nullopt;
}

}  // namespace

// Every widget is parented to the view, so Qt deletes them with it; Qt::Window makes the view a
// top-level window even when it has a parent.
TraceView::TraceView(TraceRecord& record, QWidget* parent)
    : QWidget(parent, Qt::Window),
      r_(record),
      model_(new TraceTableModel(record, this)),
      timer_(new QTimer(this)),
      summary_(new QLabel(this)),
      instruction_(new QComboBox(this)),
      from_(new QLineEdit(this)),
      to_(new QLineEdit(this)),
      flagged_(new QCheckBox(QStringLiteral("Flagged only"), this)),
      follow_(new QCheckBox(QStringLiteral("Follow"), this)),
      goTo_(new QLineEdit(this)),
      note_(new QLabel(this)),
      table_(new QTableView(this)),
      tabs_(new QTabWidget(this)),
      map_(new AccessMap(record, this)),
      plot_(new TracePlot(record, this)),
      changesNote_(new QLabel(this)),
      changes_(new QTableWidget(0, 4, this)) {
  setObjectName(QStringLiteral("TraceView"));
  setWindowTitle(QStringLiteral("Trace View"));
  summary_->setObjectName(QStringLiteral("traceSummary"));
  summary_->setWordWrap(true);
  instruction_->setObjectName(QStringLiteral("traceInstruction"));
  // Index 0 means no instruction filter, so combo index i + 1 stands for Instruction i;
  // applyFilter subtracts the 1 again.
  instruction_->addItem(QStringLiteral("All instructions"));
  for (std::size_t i = 0; i < trace::kInstructionCount; ++i)
    instruction_->addItem(QString::fromLatin1(trace::instructionName(static_cast<trace::Instruction>(i))));
  from_->setObjectName(QStringLiteral("traceFrom"));
  to_->setObjectName(QStringLiteral("traceTo"));
  from_->setPlaceholderText(QStringLiteral("from address"));
  to_->setPlaceholderText(QStringLiteral("to address"));
  flagged_->setObjectName(QStringLiteral("traceFlagged"));
  follow_->setObjectName(QStringLiteral("traceFollow"));
  // Starts checked to match the model's own follow_ default.
  follow_->setChecked(true);
  goTo_->setObjectName(QStringLiteral("traceGoTo"));
  goTo_->setPlaceholderText(QStringLiteral("go to #"));
  note_->setObjectName(QStringLiteral("traceNote"));
  table_->setObjectName(QStringLiteral("traceTable"));
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Fixed rows of one font-based height spare the header from measuring each of up to kMaxRows
  // rows.
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 4);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setFont(map_->canvas()->font());
  table_->setColumnWidth(TraceTableModel::Seq, 90);
  table_->setColumnWidth(TraceTableModel::Raw, 70);
  table_->setColumnWidth(TraceTableModel::Instruction, 80);
  table_->setColumnWidth(TraceTableModel::Address, 60);
  table_->setColumnWidth(TraceTableModel::Bytes, 110);
  changesNote_->setObjectName(QStringLiteral("changesNote"));
  changesNote_->setWordWrap(true);
  changes_->setObjectName(QStringLiteral("changesTable"));
  changes_->setHorizontalHeaderLabels({QStringLiteral("Where"), QStringLiteral("Before"), QStringLiteral("After"),
                                       QStringLiteral("Trace")});
  changes_->horizontalHeader()->setStretchLastSection(true);
  changes_->verticalHeader()->hide();
  changes_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tabs_->setObjectName(QStringLiteral("traceTabs"));

  auto* filters = new QHBoxLayout;
  filters->addWidget(instruction_);
  filters->addWidget(from_);
  filters->addWidget(to_);
  filters->addWidget(flagged_);
  filters->addStretch();
  auto* place = new QHBoxLayout;
  place->addWidget(note_, 1);
  place->addWidget(goTo_);
  place->addWidget(follow_);
  auto* left = new QWidget(this);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addLayout(filters);
  leftLayout->addLayout(place);
  leftLayout->addWidget(table_);

  auto* changesPage = new QWidget(this);
  auto* changesLayout = new QVBoxLayout(changesPage);
  changesLayout->addWidget(changesNote_);
  changesLayout->addWidget(changes_);
  tabs_->addTab(map_, QStringLiteral("Access Map"));
  tabs_->addTab(plot_, QStringLiteral("Plot"));
  tabs_->addTab(changesPage, QStringLiteral("Changes"));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(left);
  split->addWidget(tabs_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(split, 1);
  resize(1100, 640);

  // Each control rebuilds the whole filter from all four controls; editingFinished fires on Return
  // or when focus leaves the field.
  connect(instruction_, &QComboBox::currentIndexChanged, this, &TraceView::applyFilter);
  connect(from_, &QLineEdit::editingFinished, this, &TraceView::applyFilter);
  connect(to_, &QLineEdit::editingFinished, this, &TraceView::applyFilter);
  connect(flagged_, &QCheckBox::toggled, this, &TraceView::applyFilter);
  // Turning Follow on jumps straight to the newest rows instead of waiting for the next word.
  connect(follow_, &QCheckBox::toggled, this, [this](bool on) {
    model_->setFollow(on);
    if (on) table_->scrollToBottom();
  });
  connect(goTo_, &QLineEdit::returnPressed, this, &TraceView::goToClick);
  connect(timer_, &QTimer::timeout, this, &TraceView::refreshNow);
  timer_->start(kRepaintMs);
  // One refresh now so the window opens with the record's state rather than empty for the first
  // tick.
  refreshNow();
}

void TraceView::refreshNow() {
  // A new run, or the log dropping lines so that the first listed line moves, invalidates every
  // seq the model holds, so the model starts over; the map keeps its counts unless the run itself
  // is new.
  const bool newRun = r_.runNumber() != seenRun_;
  if (newRun || r_.firstListed() != seenListedFrom_) {
    seenRun_ = r_.runNumber();
    seenListedFrom_ = r_.firstListed();
    model_->restart();
    if (newRun) map_->restart();
  } else {
    model_->refresh();
  }
  // Map, plot and scroll only move when words came in, so idle ticks cost only the label updates.
  if (newRun || r_.words() != seenWords_) {
    seenWords_ = r_.words();
    map_->refresh();
    plot_->update();
    if (model_->follow()) table_->scrollToBottom();
  }
  // seenChanges_ starts at the largest value, unlike the other seen counters, so the first call
  // fills the Changes tab unless the record reports that same number.
  if (r_.changesNumber() != seenChanges_) {
    seenChanges_ = r_.changesNumber();
    fillChanges();
  }
  note_->setText(model_->note());
  updateSummary();
}

void TraceView::applyFilter() {
  TraceFilter f;
  if (instruction_->currentIndex() > 0) f.instruction = static_cast<trace::Instruction>(instruction_->currentIndex() - 1);
  const auto from = parseAddress(from_->text()), to = parseAddress(to_->text());
  // One bound alone takes the other from the defaults: only "from 0x100" gives the range [0x100,
  // 0x3FFF], only "to 0x20" gives [0, 0x20].
  if (from || to) f.addresses = std::pair{from.value_or(0), to.value_or(0x3FFF)};
  f.flaggedOnly = flagged_->isChecked();
  model_->setFilter(f);
  // With a filter the rows are the last matches, so a following table belongs at the bottom.
  if (model_->follow()) table_->scrollToBottom();
  note_->setText(model_->note());
}

void TraceView::goToClick() {
  QString text = goTo_->text().trimmed();
  // Accepts "#123" or "123" in decimal, the same form the note writes.
  if (text.startsWith(QLatin1Char('#'))) text = text.mid(1);
  bool ok = false;
  const qulonglong seq = text.toULongLong(&ok);
  if (!ok) return;
  const int row = model_->goTo(seq);
  // The model may leave follow mode when it jumps; unchecking the box emits toggled, whose handler
  // calls setFollow(false) on the model again.
  if (!model_->follow()) follow_->setChecked(false);
  // -1 means the word is not among the rows, so nothing is scrolled to or selected.
  if (row >= 0) {
    table_->scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtCenter);
    table_->selectRow(row);
  }
  note_->setText(model_->note());
}

void TraceView::updateSummary() {
  // Three cases in order: no run yet, a run without tracing, then the full counts.
  if (!r_.started()) {
    summary_->setText(QStringLiteral("No emulation run yet: start one with \"Debug ON\" to trace it."));
    return;
  }
  const trace::Stats& s = r_.stats();
  const trace::Geometry& g = r_.geometry();
  if (!r_.traced()) {
    summary_->setText(QStringLiteral("%1: this run is not traced (Debug OFF).").arg(QString::fromStdString(g.model)));
    return;
  }
  QStringList counts;
  for (std::size_t i = 0; i < trace::kInstructionCount; ++i) {
    const auto ins = static_cast<trace::Instruction>(i);
    // Only instructions seen at least once are listed; with none, the parenthesis is left out
    // entirely.
    if (s.count(ins)) counts << QStringLiteral("%1 %2").arg(QString::fromLatin1(trace::instructionName(ins))).arg(static_cast<qulonglong>(s.count(ins)));
  }
  summary_->setText(QStringLiteral("%1: %2 words%3, %4 flagged; %5 of %6 addresses read (%7 %), %8 touched")
                        .arg(QString::fromStdString(g.model))
                        .arg(static_cast<qulonglong>(s.words()))
                        .arg(counts.isEmpty() ? QString() : QStringLiteral(" (") + counts.join(QStringLiteral(", ")) + QLatin1Char(')'))
                        .arg(static_cast<qulonglong>(s.flaggedAny()))
                        .arg(s.addressesRead())
                        .arg(g.addresses())
                        .arg(static_cast<int>(s.readCoverage() * 100))
                        .arg(s.addressesTouched()));
}

void TraceView::fillChanges() {
  // Cleared first, so each early return leaves an empty table under its explaining note.
  changes_->setRowCount(0);
  const auto& report = r_.changes();
  if (!r_.started() || !r_.traced()) {
    changesNote_->setText(QStringLiteral("What the target changed shows after a traced run and a Download."));
    return;
  }
  if (!r_.before()) {
    changesNote_->setText(QStringLiteral(
        "The image the emulator held before the run is not known (Upload or Download one before starting): nothing to compare with."));
    return;
  }
  if (!report) {
    changesNote_->setText(QStringLiteral("Download BIN after the run to see what the target changed."));
    return;
  }
  const trace::Geometry& g = r_.geometry();
  const QColor flag(255, 200, 200);
  const auto addRow = [this, &flag](const QStringList& cells, bool flagged) {
    const int row = changes_->rowCount();
    changes_->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (flagged) item->setBackground(flag);
      changes_->setItem(row, c, item);
    }
  };
  for (const trace::Change& c : report->changes) {
    // The per-address counts for the address holding this byte, since the trace counts accesses by
    // address and the report by byte offset.
    const auto counts = r_.stats().at(r_.stats().addressOfByte(c.offset));
    // The offset is padded to four upper-case hex digits: 26 gives "0x001A".
    addRow({QStringLiteral("0x") + QString::number(c.offset, 16).rightJustified(4, QLatin1Char('0')).toUpper(), hexByte(c.before),
            hexByte(c.after),
            c.explained ? QStringLiteral("traced: writes %1, erases %2").arg(counts.writes).arg(counts.erases)
                        : QStringLiteral("! no WRITE, ERASE, ERAL or WRAL traced here")},
           !c.explained);
  }
  // A traced write or erase that left its address as it was is always marked.
  for (const trace::UnchangedWrite& u : report->unchangedWrites)
    addRow({QStringLiteral("address ") + addressText(u.address, g), QStringLiteral("-"), QStringLiteral("-"),
            QStringLiteral("! traced writes %1, erases %2, but nothing changed").arg(u.writes).arg(u.erases)},
           true);
  // The singular is used for exactly 1 only: 0 gives "0 bytes", 1 gives "1 byte".
  const auto count = [](std::size_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
  };
  changesNote_->setText(QStringLiteral("%1 changed, %2 of them with no traced write; %3 written with no change.")
                            .arg(count(report->changes.size(), "byte", "bytes"))
                            .arg(static_cast<qulonglong>(report->unexplained()))
                            .arg(count(report->unchangedWrites.size(), "address", "addresses")));
}

QString TraceView::summary() const { return summary_->text(); }
QString TraceView::tableNote() const { return note_->text(); }
QString TraceView::changesNote() const { return changesNote_->text(); }

// A cell with no item reads as empty text, so every row keeps the same number of " | " separators.
QStringList TraceView::changeRows() const {
  QStringList rows;
  for (int r = 0; r < changes_->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < changes_->columnCount(); ++c) cells << (changes_->item(r, c) ? changes_->item(r, c)->text() : QString());
    rows << cells.join(QStringLiteral(" | "));
  }
  return rows;
}

}  // namespace quillet::app

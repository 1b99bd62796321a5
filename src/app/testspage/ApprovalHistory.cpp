/*
 * Shows, in a dialog, the approval revisions of one test, one row per TApproval in the order
 * given, with a details pane for the selected row. The Open button, Enter and a double click pass
 * the selected revision number to the caller's callback. Cell texts come from a static table of
 * caption, width and text function. Rows keep the revision number in column 0's user data, while
 * the details pane finds its approval in FApprovals by row position. AsItStands marks a report
 * page's HTML as taken back. A process-wide hook, set with SetOpenedHook, runs once for each
 * dialog after the dialog is first shown.
 */
#include "ApprovalHistory.h"

#include "Accessible.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace {

QString Tr(const char *Text)
{
    return QCoreApplication::translate("TApprovalHistory", Text);
}

QString CertificateText(const TApproval &A)
{
    if (!A.CertText.isEmpty()) {
        // Tavrin stores the certificate as it read at the approval, its days in English words; the
        // words are the window's, the stored text stays as it is.
        static const QRegularExpression Valid(
            QStringLiteral(" \\(valid (\\d{4}-\\d{2}-\\d{2}) to (\\d{4}-\\d{2}-\\d{2})\\)$"));
        // Only a period at the very end is translated: "X (valid 2024-01-01 to 2025-01-01)" keeps
        // "X" and rebuilds the bracket in the current language. Any other text is shown as stored.
        const QRegularExpressionMatch M = Valid.match(A.CertText);
        if (!M.hasMatch())
            return A.CertText;
        return A.CertText.left(M.capturedStart()) + QLatin1Char(' ') +
               Tr(QT_TRANSLATE_NOOP("TApprovalHistory", "(valid %1 to %2)"))
                   .arg(ShownDay(M.captured(1)), ShownDay(M.captured(2)));
    }
    // Without a stored text, id 0 means outside every certificate; any other id is named by
    // number.
    return A.LabCertId == 0 ? Tr(QT_TRANSLATE_NOOP("TApprovalHistory",
                                                   "Outside the scope of the laboratory's certificates"))
                            : Tr(QT_TRANSLATE_NOOP("TApprovalHistory", "certificate %1")).arg(A.LabCertId);
}

bool TakenBack(const TApproval &A)
{
    // Either revision field alone is enough to count the approval as taken back.
    return !A.RevisedUtc.isEmpty() || !A.RevisedBy.isEmpty();
}

struct THistoryColumn
{
    const char *Caption;
    int Width;
    QString (*Text)(const TApproval &);
    // Long texts are cut to the column in the cell and shown whole in the cell's tooltip.
    bool Long = false;
};

// The order of this table fixes the column indices used throughout the dialog.
const THistoryColumn Columns[] = {
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Rev"), 40,
     [](const TApproval &A) { return QString::number(A.Rev); }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "State"), 80,
     [](const TApproval &A) {
         return TakenBack(A) ? Tr(QT_TRANSLATE_NOOP("TApprovalHistory", "taken back"))
                             : Tr(QT_TRANSLATE_NOOP("TApprovalHistory", "in force"));
     }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Approved by"), 120,
     [](const TApproval &A) { return A.ApprovedBy; }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Role"), 100, [](const TApproval &A) { return A.ApprovedRole; }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Approved (UTC)"), 130,
     [](const TApproval &A) { return A.ApprovedUtc; }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Certificate"), 180, CertificateText, true},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Conclusion"), 200,
     [](const TApproval &A) { return A.Conclusion; }, true},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Note"), 140, [](const TApproval &A) { return A.Note; }, true},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Taken back by"), 120,
     [](const TApproval &A) { return A.RevisedBy; }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Taken back (UTC)"), 130,
     [](const TApproval &A) { return A.RevisedUtc; }},
    {QT_TRANSLATE_NOOP("TApprovalHistory", "Why"), 180, [](const TApproval &A) { return A.RevisedReason; },
     true},
};

TApprovalHistory::TOpenedHook &OpenedHook()
{
    static TApprovalHistory::TOpenedHook Hook;
    return Hook;
}

} // namespace

QString TApprovalHistory::ReportNo(qint64 TestId)
{
    // Padded to at least four digits: 42 becomes "TR-0042", while longer ids are written in full.
    return QString::asprintf("TR-%.4lld", static_cast<long long>(TestId));
}

TApprovalHistory::TApprovalHistory(qint64 TestId, const QList<TApproval> &Approvals, TOpenRev OpenRev,
                                   QWidget *Parent)
    : QDialog(Parent), FApprovals(Approvals), FOpenRev(std::move(OpenRev))
{
    setObjectName(QStringLiteral("dlgApprovalHistory"));
    setWindowTitle(tr("Approval history of report %1").arg(ReportNo(TestId)));
    auto *Layout = new QVBoxLayout(this);

    FEmpty = new QLabel(this);
    FEmpty->setTextFormat(Qt::PlainText);
    FEmpty->setWordWrap(true);
    FEmpty->setText(tr("Test %1 has no approvals yet: its report is approved with \"Approve...\" "
                       "once the test has stopped.")
                        .arg(TestId));
    Layout->addWidget(FEmpty);

    FList = new QTreeWidget(this);
    FList->setObjectName(QStringLiteral("lvApprovals"));
    FList->setAccessibleName(QCoreApplication::translate("TApprovalHistory", "Approvals"));
    FList->setRootIsDecorated(false);
    FList->setItemsExpandable(false);
    FList->setUniformRowHeights(true);
    FList->setAllColumnsShowFocus(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setColumnCount(int(std::size(Columns)));
    QStringList Captions;
    for (const THistoryColumn &C : Columns)
        Captions << Tr(C.Caption);
    FList->setHeaderLabels(Captions);
    for (int C = 0; C < int(std::size(Columns)); ++C)
        FList->header()->resizeSection(C, Columns[C].Width);
    for (const TApproval &A : FApprovals) {
        auto *Item = new QTreeWidgetItem(FList);
        for (int C = 0; C < int(std::size(Columns)); ++C) {
            // Server texts on one line each: the details below show them whole.
            const QString Whole = Columns[C].Text(A);
            QString Text = Whole;
            // Newlines become spaces in the cell; the tooltip and the details pane keep the
            // original text.
            Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
            Item->setText(C, Text);
            if (Columns[C].Long && !Whole.isEmpty())
                Item->setToolTip(C, Whole);
        }
        // Read back by SelectedRev and OpenSelected.
        Item->setData(0, Qt::UserRole, A.Rev);
    }
    // Short columns (names, times, states) as wide as their caption and texts: cut, they mislead. Long
    // texts keep their width and are whole in the tooltip and the details.
    for (int C = 0; C < int(std::size(Columns)); ++C)
        if (!Columns[C].Long) {
            // The header's own measure of its caption (margins, sort arrow), with room to spare for
            // a screen whose scaled glyphs come out a little wider than the metrics say.
            const int Spare = FList->fontMetrics().averageCharWidth();
            // The width is the larger of the caption's hint and every row's text width, each plus
            // 12 and a spare character, and never less than the table's width.
            int Need = FList->header()->sectionSizeHint(C) + Spare;
            for (int Row = 0; Row < FList->topLevelItemCount(); ++Row)
                Need =
                    std::max(Need, FList->fontMetrics().horizontalAdvance(FList->topLevelItem(Row)->text(C)) +
                                       12 + Spare);
            FList->header()->resizeSection(C, std::max(Columns[C].Width, Need));
        }
    Layout->addWidget(FList, 1);

    FDetails = new QLabel(this);
    FDetails->setTextFormat(Qt::PlainText);
    FDetails->setWordWrap(true);
    FDetails->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    FDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Layout->addWidget(FDetails);

    auto *Buttons = new QDialogButtonBox(this);
    FOpen = Buttons->addButton(tr("Open"), QDialogButtonBox::ActionRole);
    FOpen->setToolTip(tr("Opens the report of the selected revision"));
    // Enter anywhere in the dialog opens the selected revision, the list's own Enter included.
    FOpen->setDefault(true);
    QPushButton *Close = Buttons->addButton(QDialogButtonBox::Close);
    // Keeps focus on Close from taking Enter away from Open.
    Close->setAutoDefault(false);
    Layout->addWidget(Buttons);

    connect(FOpen, &QPushButton::clicked, this, [this] { OpenSelected(); });
    connect(Close, &QPushButton::clicked, this, &QDialog::reject);
    connect(FList, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });
    connect(FList, &QTreeWidget::itemSelectionChanged, this, [this] { ShowDetails(); });

    // With no approvals only the explanatory label is shown, and the details pane and the list are
    // hidden.
    const bool None = FApprovals.isEmpty();
    FEmpty->setVisible(None);
    FList->setVisible(!None);
    FDetails->setVisible(!None);
    // The revision in force is the one a reader most likely wants: the newest.
    if (!None)
        FList->setCurrentItem(FList->topLevelItem(FList->topLevelItemCount() - 1));
    // Also run for an empty list, so Open starts disabled.
    ShowDetails();
    QSet<QChar> Taken;
    a11y::AssignMnemonics(this, Taken);
    resize(900, None ? 160 : 420);
}

TApprovalHistory *TApprovalHistory::Show(qint64 TestId, const QList<TApproval> &Approvals, TOpenRev OpenRev,
                                         QWidget *Parent)
{
    auto *Dialog = new TApprovalHistory(TestId, Approvals, std::move(OpenRev), Parent);
    // The dialog deletes itself when closed, so the returned pointer is valid only while it is
    // open. open() shows it window-modal without blocking.
    Dialog->setAttribute(Qt::WA_DeleteOnClose);
    Dialog->open();
    return Dialog;
}

void TApprovalHistory::SetOpenedHook(TOpenedHook Hook)
{
    OpenedHook() = std::move(Hook);
}

qint32 TApprovalHistory::SelectedRev() const
{
    const QList<QTreeWidgetItem *> Items = FList->selectedItems();
    // 0 when nothing is selected.
    return Items.isEmpty() ? 0 : Items.first()->data(0, Qt::UserRole).toInt();
}

void TApprovalHistory::OpenSelected()
{
    const QList<QTreeWidgetItem *> Items = FList->selectedItems();
    // With no selection or no callback, nothing happens.
    if (Items.isEmpty() || !FOpenRev)
        return;
    FOpenRev(Items.first()->data(0, Qt::UserRole).toInt());
}

void TApprovalHistory::ShowDetails()
{
    const QList<QTreeWidgetItem *> Items = FList->selectedItems();
    FOpen->setEnabled(!Items.isEmpty());
    if (Items.isEmpty()) {
        FDetails->clear();
        return;
    }
    // The row position indexes FApprovals because rows were added in the same order and nothing
    // here turns sorting on.
    const TApproval &A = FApprovals[FList->indexOfTopLevelItem(Items.first())];
    QStringList Lines;
    Lines << tr("Rev %1 approved by %2%3 on %4 UTC.")
                 .arg(A.Rev)
                 .arg(A.ApprovedBy,
                      A.ApprovedRole.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(A.ApprovedRole),
                      A.ApprovedUtc);
    Lines << tr("Performed under: %1").arg(CertificateText(A));
    if (!A.Conclusion.isEmpty())
        Lines << tr("Conclusion: %1").arg(A.Conclusion);
    if (!A.Note.isEmpty())
        Lines << tr("Note: %1").arg(A.Note);
    if (TakenBack(A))
        Lines << tr("Taken back by %1 on %2 UTC: %3").arg(A.RevisedBy, A.RevisedUtc, A.RevisedReason);
    else
        Lines << tr("In force.");
    FDetails->setText(Lines.join(QLatin1Char('\n')));
}

QString TApprovalHistory::AsItStands(const QString &Html, const TApproval &A)
{
    if (!TakenBack(A))
        return Html;
    // The page is the lab's document in the lab's words: what is added to it stays in them too.
    QString Out = Html;
    // Only this exact badge markup is replaced; a page without it keeps its badge.
    Out.replace(QLatin1String("<span class=\"badge approved\">APPROVED</span>"),
                QLatin1String("<span class=\"badge draft\">TAKEN BACK</span>"));
    const QString Banner = QStringLiteral("<p class=\"banner\">%1</p>")
                               .arg(QStringLiteral("Taken back on %1 UTC by %2: %3")
                                        .arg(A.RevisedUtc, A.RevisedBy, A.RevisedReason)
                                        .toHtmlEscaped());
    // At the top of the page's content; a page of another shape gets it first thing in its body.
    for (const QLatin1String Tag : {QLatin1String("<main>"), QLatin1String("<body>")}) {
        // Only a bare tag matches: "<body class=x>" is missed, and if no tag matches, the banner
        // is put before the whole page.
        const qsizetype At = Out.indexOf(Tag, 0, Qt::CaseInsensitive);
        if (At >= 0)
            return Out.insert(At + Tag.size(), Banner);
    }
    return Banner + Out;
}

void TApprovalHistory::showEvent(QShowEvent *Event)
{
    QDialog::showEvent(Event);
    // FHookRun limits the hook to the dialog's first show.
    if (FHookRun || !OpenedHook())
        return;
    FHookRun = true;
    // The hook is copied now, so a later SetOpenedHook does not change it. It runs after the show
    // has been processed, and only if the dialog is still visible.
    QTimer::singleShot(0, this, [this, Hook = OpenedHook()] {
        if (isVisible())
            Hook(*this);
    });
}

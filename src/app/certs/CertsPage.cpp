/*
 * Shows the lab certificates the server returns for a chosen state and search text. A user with
 * approval rights can add, edit, retire or restore, delete and attach scans, while any signed-in
 * user may open a scan. Every server exchange goes through FHost.Call with a work function and a
 * completion, and each command completes by calling LoadCerts, which replaces FCerts and refills
 * the tree. The selected tree row's index is used directly as an index into FCerts. FCertsShownFor
 * names the generation, state and search the shown rows belong to, and a "not modified" answer is
 * honoured only when it matches.
 */
#include "CertsPage.h"

#include "CountText.h"

#include "CorvaneDialogs.h"
#include "ExportFile.h"
#include "FieldHelpers.h"
#include "TextColors.h"
#include "ListViews.h"
#include "PageHost.h"
#include "TempFiles.h"
#include "UserSeam.h"
#include "WindowState.h"
#include "WholeFile.h"

#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// Column positions in the tree, in the same order as CertColumns.
enum TCertColumn
{
    ccNo,
    ccTitle,
    ccIssuer,
    ccScope,
    ccIssued,
    ccUntil,
    ccState,
    ccReports,
    ccScan,
    ccCompany
};

// The only scans handed to the desktop's default program: what the attach dialog offers. Anything
// else the server holds is saved but not opened, so a stored file cannot start a program.
bool OpensWithDesktop(const QString &Extension)
{
    // Compared exactly and case-sensitively, with the leading dot.
    static const QStringList opened{QStringLiteral(".pdf"), QStringLiteral(".png"), QStringLiteral(".jpg"),
                                    QStringLiteral(".jpeg")};
    return opened.contains(Extension);
}

// Captions are only marked here and are translated under the "Columns" context; widths, right
// alignment and sizing samples follow each caption, in the order of TCertColumn.
const QList<TListColumn> CertColumns = {
    {QT_TRANSLATE_NOOP("Columns", "Certificate No."), 120, false, "1234.01-XX"},
    {QT_TRANSLATE_NOOP("Columns", "Certificate"), 200, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Issued by"), 100, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Scope"), 260, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Issued"), 85, false, "2026-12-31"},
    {QT_TRANSLATE_NOOP("Columns", "Valid until"), 85, false, "2026-12-31"},
    // Its sample is translated: German's widest state word runs longer than English's.
    {QT_TRANSLATE_NOOP("Columns", "State"), 65, false, QT_TRANSLATE_NOOP("ColumnSamples", "Expired")},
    {QT_TRANSLATE_NOOP("Columns", "Reports"), 60, true, "9999"},
    {QT_TRANSLATE_NOOP("Columns", "Scan"), 140, false, ""},
    {QT_TRANSLATE_NOOP("Columns", "Company"), 150, false, ""},
};

} // namespace

TCertsPage::TCertsPage(IPageHost &Host, QWidget *Parent) : QWidget(Parent), FHost(Host)
{
    Build();
}

void TCertsPage::Build()
{
    QWidget *Page = this;
    NewPageLayout(Page);
    lblState = new QLabel(tr("State"));
    cbState = new QComboBox;
    // The state list is a fixed choice, so the user cannot type a state the server does not know.
    cbState->setEditable(false);
    cbState->setMinimumWidth(100);
    lblSearch = new QLabel(tr("Search"));
    edSearch = new QLineEdit;
    edSearch->setFixedWidth(edSearch->fontMetrics().averageCharWidth() * 30); // room for about 24 letters
    lblState->setBuddy(cbState);
    lblSearch->setBuddy(edSearch);
    // A combo box is otherwise spoken by its value.
    cbState->setAccessibleName(QCoreApplication::translate("TCertsPage", "State"));
    btnCertRefresh = new QPushButton(tr("Refresh"));
    btnCertAdd = new QPushButton(tr("Add..."));
    btnCertEdit = new QPushButton(tr("Edit..."));
    btnCertRetire = new QPushButton(tr("Re&tire"));
    btnCertDelete = new QPushButton(tr("Delete"));
    btnScanAttach = new QPushButton(tr("Attach scan..."));
    btnScanOpen = new QPushButton(tr("Open scan"));
    NewButtonBar(Page, {lblState, cbState, lblSearch, edSearch, btnCertRefresh, btnCertAdd, btnCertEdit,
                        btnCertRetire, btnCertDelete, btnScanAttach, btnScanOpen});

    // The tree's columns come from CertColumns, so the cc positions used when filling must match
    // its order.
    lvCerts = NewListView(Page, CertColumns);
    lvCerts->setAccessibleName(QCoreApplication::translate("TCertsPage", "Certificates"));
    Page->layout()->addWidget(lvCerts);

    // The list reloads on a state choice and on Enter only, never while typing.
    connect(cbState, &QComboBox::currentIndexChanged, this, [this] { LoadCerts(); });
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { LoadCerts(); });
    connect(btnCertRefresh, &QPushButton::clicked, this, [this] { LoadCerts(); });
    // EditCert treats Id 0 as a new certificate, for the dialog title and for the company
    // question.
    connect(btnCertAdd, &QPushButton::clicked, this, [this] { EditCert(TLabCert()); });
    connect(btnCertEdit, &QPushButton::clicked, this, [this] { btnCertEditClick(); });
    connect(btnCertRetire, &QPushButton::clicked, this, [this] { btnCertRetireClick(); });
    connect(btnCertDelete, &QPushButton::clicked, this, [this] { btnCertDeleteClick(); });
    connect(btnScanAttach, &QPushButton::clicked, this, [this] { btnScanAttachClick(); });
    connect(btnScanOpen, &QPushButton::clicked, this, [this] { btnScanOpenClick(); });
    connect(lvCerts, &QTreeWidget::itemSelectionChanged, this, [this] { FHost.UpdateButtons(); });
    // Enter (or a double-click) on a row opens it for editing, as "Edit..." does.
    connect(lvCerts, &QTreeWidget::itemActivated, this, [this] {
        // Activation respects a disabled Edit button, so Enter or a double-click gives nothing to
        // a user without approval rights.
        if (btnCertEdit->isEnabled())
            btnCertEditClick();
    });
    btnCertEdit->setToolTip(tr("Edit the selected certificate (Enter)"));
    // The server is asked in its own words whatever the language shown.
    const std::pair<const char *, QString> States[] = {
        {"All", tr("All")},         {"Active", tr("Active")},   {"Review", tr("Review")},
        {"Expired", tr("Expired")}, {"Retired", tr("Retired")},
    };
    // The shown text is translated, and the item's data holds the English word that LoadCerts
    // sends.
    for (const auto &[Sent, Shown] : States)
        cbState->addItem(Shown, QString::fromLatin1(Sent));
    // The connection above already exists, so adding the first item moved the index from -1 to 0
    // and fired a load; this call changes nothing.
    cbState->setCurrentIndex(0);

    const std::pair<QObject *, const char *> Controls[] = {
        {lblState, "lblState"},
        {cbState, "cbState"},
        {lblSearch, "lblSearch"},
        {edSearch, "edSearch"},
        {btnCertRefresh, "btnCertRefresh"},
        {btnCertAdd, "btnCertAdd"},
        {btnCertEdit, "btnCertEdit"},
        {btnCertRetire, "btnCertRetire"},
        {btnCertDelete, "btnCertDelete"},
        {btnScanAttach, "btnScanAttach"},
        {btnScanOpen, "btnScanOpen"},
        {lvCerts, "lvCerts"},
    };
    // Object names stay fixed whatever language the captions are in.
    for (const auto &[Control, Name] : Controls)
        Control->setObjectName(QLatin1String(Name));
}

void TCertsPage::BuildKeys()
{
    AddShortcut(btnCertRefresh, QKeySequence(Qt::Key_F5));
    AddShortcut(btnCertDelete, QKeySequence(QKeySequence::Delete));
}

QList<QHeaderView *> TCertsPage::Headers() const
{
    return {lvCerts->header()};
}

void TCertsPage::SignedOut()
{
    // FCertsShownFor is cleared as well, so the next answer is never taken as "not modified" for
    // rows that are no longer shown.
    lvCerts->clear();
    FCerts.clear();
    FCertsShownFor.clear();
}

void TCertsPage::UpdateButtons()
{
    const bool SignedIn = FHost.SignedIn();
    const bool CanApprove = SignedIn && FHost.Session().CanApprove();
    const int Row = SelectedRow(lvCerts);
    const bool CertSel = SignedIn && Row >= 0;
    btnCertRefresh->setEnabled(SignedIn);
    btnCertAdd->setEnabled(CanApprove);
    // Changing a certificate needs approval rights and a selection; opening a scan needs only a
    // selection.
    for (QWidget *W : {btnCertEdit, btnCertRetire, btnCertDelete, btnScanAttach})
        W->setEnabled(CanApprove && CertSel);
    btnScanOpen->setEnabled(CertSel);
    // For a retired certificate the button reads Restore and keeps the same Alt+T mnemonic; Row is
    // checked against FCerts before it is used.
    btnCertRetire->setText(CertSel && Row < FCerts.size() && FCerts[Row].Retired ? tr("Res&tore")
                                                                                 : tr("Re&tire"));
}

void TCertsPage::LoadCerts()
{
    // State and search are read at call time both for the request and for Asked, so later edits to
    // the controls do not change what the answer is compared with.
    FHost.Call(
        TCallKind::Read,
        [State = cbState->currentData().toString(), Search = edSearch->text().trimmed()](TLabConnection &C) {
            return C.QmsService().LabCertificatesIfChanged(State, Search);
        },
        [this, Asked = ShownFor(cbState->currentData().toString(), edSearch->text().trimmed())](
            TListRead<TLabCert> Read) {
            // "Not modified" is about this choice and search: the list may show another one's rows.
            if (Read.NotModified && Asked == FCertsShownFor)
                return;
            // Any other answer replaces the rows and records which choice and search they belong
            // to.
            FCerts = std::move(Read.Rows);
            FCertsShownFor = Asked;
            FillCerts();
        });
}

QString TCertsPage::ShownFor(const QString &State, const QString &Search) const
{
    // Example: generation 3, state "Active" and search "iso 17025" give "3|Active\niso 17025".
    // State and Search are filled by one arg call, so a "%" in them is not read as a placeholder.
    return QStringLiteral("%1|%2\n%3").arg(FHost.Generation()).arg(State, Search);
}

void TCertsPage::FillCerts()
{
    // A "Valid until" that forms no date must not cost the user the rest of the list: the row is
    // shown with its state marked, and the first such date is named once on the status bar.
    QString badNote;
    // Tree items are matched to rows by certificate id.
    QStringList Keys;
    Keys.reserve(FCerts.size());
    for (const TLabCert &c : std::as_const(FCerts))
        Keys << QString::number(c.Id);
    // Repaints are suspended for the whole sync and resumed after it.
    lvCerts->setUpdatesEnabled(false);
    SyncListRows(lvCerts, CertColumns, Keys, [&](QTreeWidgetItem *item, int Index) {
        const TLabCert &c = FCerts[Index];
        item->setText(ccNo, c.CertNo);
        item->setText(ccTitle, c.Title);
        item->setText(ccIssuer, c.Issuer);
        item->setText(ccScope, c.Scope);
        item->setText(ccIssued, ShownDay(c.IssuedDate));
        item->setText(ccUntil, ShownDay(c.ValidUntil));
        // StateShown can throw EConvertError for a "Valid until" it cannot read. On success the
        // colour and tooltip are reset, so an item that carried the error marks loses them.
        try {
            item->setText(ccState, c.StateShown());
            item->setData(ccState, Qt::ForegroundRole, QVariant());
            item->setToolTip(ccState, QString());
        } catch (const EConvertError &E) {
            item->setText(ccState, tr("invalid"));
            item->setForeground(ccState, textcolors::ErrorColor(lvCerts->palette(), QPalette::Base));
            item->setToolTip(ccState, QString::fromUtf8(E.what()));
            // Only the first unreadable date is named on the status bar; later ones show only in
            // their own rows.
            if (badNote.isEmpty())
                badNote = tr("; certificate %1: \"Valid until\" %2 is no date (%3)")
                              .arg(c.CertNo, c.ValidUntil, QString::fromUtf8(E.what()));
        }
        item->setText(ccReports, QString::number(c.UsedBy));
        item->setText(ccScan, c.FileName);
        item->setText(ccCompany, c.Company);
    });
    lvCerts->setUpdatesEnabled(true);
    FHost.UpdateButtons();
    // The note begins with "; ", so it reads as a continuation of the count text.
    FHost.SetStatus(CountText(FCerts.size(), tr("%n certificate(s)", nullptr, CountForm(FCerts.size()))) +
                    badNote);
}

bool TCertsPage::SelectedCert(TLabCert &C) const
{
    const int index = SelectedRow(lvCerts);
    // The tree row index serves as an index into FCerts, so the tree and FCerts must be in the
    // same order.
    if (index < 0 || index >= FCerts.size())
        return false;
    C = FCerts[index];
    return true;
}

void TCertsPage::btnCertEditClick()
{
    TLabCert C;
    if (SelectedCert(C))
        EditCert(C);
}

void TCertsPage::EditCert(const TLabCert &C)
{
    // A company is asked for only when adding a certificate and the session has no company of its
    // own.
    const bool NeedCompany = C.Id == 0 && FHost.Session().Company.isEmpty();

    QList<TField> fields;
    fields << TField::Edit(tr("Certificate No."), C.CertNo, tr("exactly as printed, e.g. 1234.01"), true)
                  .Named(QStringLiteral("no"));
    fields << TField::Edit(tr("Certificate"), C.Title, tr("what it is, e.g. ISO/IEC 17025 accreditation"),
                           true)
                  .Named(QStringLiteral("title"));
    fields << TField::Edit(tr("Issued by"), C.Issuer, tr("e.g. A2LA, ANAB, the customer"), true)
                  .Named(QStringLiteral("issuer"));
    TField scope =
        TField::Edit(tr("Scope"), C.Scope,
                     tr("the tests it covers, e.g. AE of pressure vessels per ASME V Art. 12"), true);
    scope.Memo = true;
    fields << scope.Named(QStringLiteral("scope"));
    fields << TField::Day(tr("Issued"), C.IssuedDate, true).Named(QStringLiteral("issued"));
    fields << TField::Day(tr("Valid until"), C.ValidUntil, true).Named(QStringLiteral("until"));
    fields << TField::Edit(tr("Notes"), C.Notes, tr("optional"), false).Named(QStringLiteral("notes"));
    QStringList Companies;
    // The companies of the loaded certificates are the choices offered and the names KnownCompany
    // matches against. A company named by several rows appears several times.
    for (const TLabCert &c : std::as_const(FCerts))
        Companies << c.Company;
    if (NeedCompany)
        fields << CompanyField(Companies);

    const TFieldsCheck check = [](const QList<TField> &F) -> QString {
        const QString &issued = FieldValue(F, QStringLiteral("issued"));
        const QString &until = FieldValue(F, QStringLiteral("until"));
        // Dates are compared as text, which orders same-width year-month-day values correctly:
        // "2026-01-05" is after "2025-12-31". Equal dates fail, and an empty date skips the check.
        if (!issued.isEmpty() && !until.isEmpty() && !(until > issued))
            return tr("\"Valid until\" must be after \"Issued\".");
        return QString();
    };
    // C and Companies are captured by value, as the form runs asynchronously.
    const auto commit =
        FHost.CommitStep([C, Companies](const QList<TField> &F, QString &) -> IPageHost::TWork {
            // Fields the form does not hold, such as Id and Retired, keep C's values; Company
            // changes only when its field was shown.
            TLabCert saved = C;
            saved.CertNo = FieldValue(F, QStringLiteral("no"));
            saved.Title = FieldValue(F, QStringLiteral("title"));
            saved.Issuer = FieldValue(F, QStringLiteral("issuer"));
            saved.Scope = FieldValue(F, QStringLiteral("scope"));
            saved.IssuedDate = FieldValue(F, QStringLiteral("issued"));
            saved.ValidUntil = FieldValue(F, QStringLiteral("until"));
            saved.Notes = FieldValue(F, QStringLiteral("notes"));
            if (HasField(F, CompanyKey))
                saved.Company = KnownCompany(FieldValue(F, CompanyKey), Companies);
            // Nothing is sent here: the save happens only when the host runs the returned work.
            return [saved](TLabConnection &Conn) { Conn.QmsService().SaveLabCertificate(saved); };
        });
    const QString title = C.Id == 0 ? tr("Add lab certificate") : tr("Edit certificate %1").arg(C.CertNo);
    TFieldsForm::ExecuteAsync({"frmCertificate", title}, fields, tr("Save"), check, commit,
                              FHost.DialogParent());
    LoadCerts();
}

void TCertsPage::btnCertRetireClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    // Only retiring asks for confirmation; restoring goes ahead directly.
    if (!C.Retired &&
        !FHost.Confirm(
            tr("Retire certificate %1? Reports approved under it keep it; new reports cannot use it.")
                .arg(C.CertNo)))
        return;
    // Retire is the opposite of the current flag, so one call either retires or restores.
    FHost.Call(
        TCallKind::Command,
        [Id = C.Id, Retire = !C.Retired](TLabConnection &Conn) { Conn.QmsService().SetRetired(Id, Retire); },
        [this] { LoadCerts(); });
}

void TCertsPage::btnCertDeleteClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    // The server refuses to delete a certificate that approved reports name: say so instead of asking.
    if (C.UsedBy > 0) {
        Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                          tr("Certificate %1 is named in %2 and cannot be deleted: retire it instead.")
                              .arg(C.CertNo, CountText(C.UsedBy, tr("%n approved report(s)", nullptr,
                                                                    CountForm(C.UsedBy)))),
                          TUserSeam::TButtons::Ok);
        return;
    }
    if (!FHost.Confirm(tr("Delete certificate %1 from the directory?").arg(C.CertNo), true))
        return;
    FHost.Call(
        TCallKind::Command, [Id = C.Id](TLabConnection &Conn) { Conn.QmsService().DeleteLabCertificate(Id); },
        [this] { LoadCerts(); });
}

void TCertsPage::btnScanAttachClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    // One entry showing the four scan types; Qt separates the patterns with blanks.
    const QString Name = Seam().OpenFileName(FHost.DialogParent(), tr("Scan of certificate %1").arg(C.CertNo),
                                             tr("Scans (*.pdf *.png *.jpg *.jpeg)"));
    if (Name.isEmpty())
        return;
    // No size limit on a scan; what is not a file (a FIFO would hang the window) is refused by name.
    const TFileRead File = ReadWholeFile(Name, std::numeric_limits<qint64>::max() / 2);
    // A missing file gets its own wording; any other failure shows the reader's error text.
    if (!File.Ok()) {
        ShowUnexpected(std::runtime_error(
            tr("Cannot read %1: %2")
                .arg(Name, File.Kind == TFileReadKind::Missing ? tr("it does not exist") : File.Error)
                .toStdString()));
        return;
    }
    const QByteArray &Data = File.Bytes;
    // An empty file is refused here rather than sent.
    if (Data.isEmpty()) {
        Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Warning,
                          tr("%1 is empty (0 bytes) and was not attached: choose the scan itself.")
                              .arg(QDir::toNativeSeparators(Name)),
                          TUserSeam::TButtons::Ok);
        return;
    }
    FHost.Call(
        TCallKind::Command,
        [Id = C.Id, FileName = QFileInfo(Name).fileName(), Data](TLabConnection &Conn) {
            // Only the bare file name goes to the server, never the local folder.
            Conn.QmsService().SetScan(Id, FileName, Data);
        },
        [this] { LoadCerts(); });
}

void TCertsPage::btnScanOpenClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    // Without a stored file name, nothing is fetched.
    if (C.FileName.isEmpty()) {
        Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Information,
                          tr("Certificate %1 has no scan yet (\"Attach scan...\").").arg(C.CertNo),
                          TUserSeam::TButtons::Ok);
        return;
    }
    struct TScan
    {
        QString Name;
        QByteArray Data;
    };
    FHost.Call(
        TCallKind::Read,
        [Id = C.Id](TLabConnection &Conn) {
            TScan S;
            // Scan fills S.Name with the stored file name and returns the bytes.
            S.Data = Conn.QmsService().Scan(Id, S.Name);
            return S;
        },
        [this, C](TScan S) {
            // An empty answer is reported instead of writing and opening an empty file.
            if (!S.Data.isEmpty()) {
                OpenScan(C, S.Name, S.Data);
                return;
            }
            Seam().MessageBox(
                FHost.DialogParent(), TUserSeam::TBoxKind::Warning,
                tr("The scan of certificate %1 is empty (0 bytes): attach it again.").arg(C.CertNo),
                TUserSeam::TButtons::Ok);
        });
}

void TCertsPage::OpenScan(const TLabCert &C, const QString &Name, const QByteArray &Data)
{
    const QString extension = PlainExtension(Name);
    QString path;
    try {
        // Example: certificate 42 with a ".pdf" scan is written as "Cert_42.pdf". A failure to
        // write is shown and ends the open.
        path = WritePrivateTempFile(QStringLiteral("Cert_%1%2").arg(C.Id).arg(extension), Data);
    } catch (const std::exception &E) {
        ShowUnexpected(E);
        return;
    }
    const QString what = tr("the scan of certificate %1").arg(C.CertNo);
    const QString filter = tr("Scans (*%1);;All files (*)").arg(extension);
    // Either route reports a saved copy through the host's confirmation text.
    const auto Saved = [this](const QString &Text) { FHost.SetConfirmation(Text); };
    // Only the extensions OpensWithDesktop lists go to the default program; any other scan stays
    // in the temporary file, with a "Save as" offer.
    if (OpensWithDesktop(extension))
        OpenWritten(FHost.DialogParent(), path, what, filter, Saved);
    else
        OfferSaveAs(FHost.DialogParent(), path,
                    tr("The scan of certificate %1 is saved as %2. Corvane opens only PDF, "
                       "PNG and JPEG scans itself; open this one yourself if you trust it.\n\n"
                       "Save a copy with \"Save as...\"?")
                        .arg(C.CertNo, QDir::toNativeSeparators(path)),
                    what, filter, Saved);
}

void TCertsPage::ShowUnexpected(const std::exception &E)
{
    // Shows the exception text as given, with no added context.
    Seam().MessageBox(FHost.DialogParent(), TUserSeam::TBoxKind::Error, QString::fromUtf8(E.what()),
                      TUserSeam::TButtons::Ok);
}

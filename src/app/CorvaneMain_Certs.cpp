/*
 * Runs the lab-certificate page of the main form. It builds a filter bar and a ten-column list,
 * fetches certificates from the QMS service into FCerts, and fills the list from that copy. Every
 * action button reads the selected certificate back through SelectedCert, which indexes FCerts by
 * row, so the list must stay in FCerts order. Add, edit, retire, delete and attach-scan each call
 * the service and then reload. Open-scan writes the downloaded scan to a private temporary file
 * and hands it to the desktop only for the extensions OpensWithDesktop accepts.
 */
#include "CorvaneMain.h"

#include "CorvaneDialogs.h"
#include "TempFiles.h"
#include "UserSeam.h"

#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Column indexes of lvCerts. FillCerts fills item cells by these values while BuildCertsPage sets
// captions and widths by position, so this order must match both arrays there.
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
    // QStringList::contains compares case-sensitively here, so an extension opens only when it
    // arrives in this lowercase dotted form.
    static const QStringList opened{QStringLiteral(".pdf"), QStringLiteral(".png"), QStringLiteral(".jpg"),
                                    QStringLiteral(".jpeg")};
    return opened.contains(Extension);
}

// Shows the wait cursor for the lifetime of a scope. The destructor restores it even when the call
// inside throws. Copying is deleted so that each override is matched by exactly one restore.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

// Builds a flat, read-only list with single-row selection. The last column keeps its set width
// instead of stretching to fill the view.
QTreeWidget *NewListView(QWidget *Parent)
{
    auto *lv = new QTreeWidget(Parent);
    lv->setRootIsDecorated(false);
    lv->setUniformRowHeights(true);
    lv->setSelectionMode(QAbstractItemView::SingleSelection);
    lv->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lv->setAllColumnsShowFocus(true);
    lv->header()->setStretchLastSection(false);
    return lv;
}

} // namespace

// Builds the page once and sets the member widgets that every handler below uses, so it must run
// before any of them.
void TfrmCorvane::BuildCertsPage(QWidget *Page)
{
    auto *layout = new QVBoxLayout(Page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *pnlQmsBar = new QWidget(Page);
    // With 6 px top and bottom margins, the fixed 40 px bar leaves 28 px for its controls.
    pnlQmsBar->setFixedHeight(40);
    auto *bar = new QHBoxLayout(pnlQmsBar);
    bar->setContentsMargins(8, 6, 8, 6);
    lblState = new QLabel(QStringLiteral("State"), pnlQmsBar);
    cbState = new QComboBox(pnlQmsBar);
    cbState->setEditable(false);
    cbState->setMinimumWidth(100);
    lblSearch = new QLabel(QStringLiteral("Search"), pnlQmsBar);
    edSearch = new QLineEdit(pnlQmsBar);
    edSearch->setFixedWidth(180);
    btnCertRefresh = new QPushButton(QStringLiteral("Refresh"), pnlQmsBar);
    btnCertAdd = new QPushButton(QStringLiteral("Add..."), pnlQmsBar);
    btnCertEdit = new QPushButton(QStringLiteral("Edit..."), pnlQmsBar);
    btnCertRetire = new QPushButton(QStringLiteral("Retire"), pnlQmsBar);
    btnCertDelete = new QPushButton(QStringLiteral("Delete"), pnlQmsBar);
    btnScanAttach = new QPushButton(QStringLiteral("Attach scan..."), pnlQmsBar);
    btnScanOpen = new QPushButton(QStringLiteral("Open scan"), pnlQmsBar);
    // Widgets are added in this listed order, which is their left-to-right order in the bar; the
    // stretch after them keeps them packed to the left.
    for (QWidget *w : std::initializer_list<QWidget *>{lblState, cbState, lblSearch, edSearch, btnCertRefresh,
                                                       btnCertAdd, btnCertEdit, btnCertRetire, btnCertDelete,
                                                       btnScanAttach, btnScanOpen})
        bar->addWidget(w);
    bar->addStretch(1);
    layout->addWidget(pnlQmsBar);

    lvCerts = NewListView(Page);
    const QStringList captions{"Certificate No.", "Certificate", "Issued by", "Scope", "Issued",
                               "Valid until",     "State",       "Reports",   "Scan",  "Company"};
    // These widths pair with the captions by position. The loop below indexes this array by the
    // caption count, so each new caption needs a width here.
    const int widths[] = {120, 200, 100, 260, 85, 85, 65, 60, 140, 150};
    lvCerts->setColumnCount(int(captions.size()));
    lvCerts->setHeaderLabels(captions);
    for (int i = 0; i < captions.size(); ++i)
        lvCerts->setColumnWidth(i, widths[i]);
    // Only the header cell is aligned here; FillCerts aligns each Reports cell itself.
    lvCerts->headerItem()->setTextAlignment(ccReports, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(lvCerts);

    // The list reloads on a state choice and on Enter only, never while typing.
    connect(cbState, &QComboBox::currentIndexChanged, this, [this] { btnCertRefreshClick(); });
    // btnCertRefreshClick only calls LoadCerts, so the state choice, Enter and the Refresh button
    // all reload the same way.
    connect(edSearch, &QLineEdit::returnPressed, this, [this] { LoadCerts(); });
    connect(btnCertRefresh, &QPushButton::clicked, this, [this] { btnCertRefreshClick(); });
    connect(btnCertAdd, &QPushButton::clicked, this, [this] { btnCertAddClick(); });
    connect(btnCertEdit, &QPushButton::clicked, this, [this] { btnCertEditClick(); });
    connect(btnCertRetire, &QPushButton::clicked, this, [this] { btnCertRetireClick(); });
    connect(btnCertDelete, &QPushButton::clicked, this, [this] { btnCertDeleteClick(); });
    connect(btnScanAttach, &QPushButton::clicked, this, [this] { btnScanAttachClick(); });
    connect(btnScanOpen, &QPushButton::clicked, this, [this] { btnScanOpenClick(); });
    connect(lvCerts, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

void TfrmCorvane::LoadCerts()
{
    const QString State = cbState->currentText();
    // The search text is trimmed, so blanks around it do not change what the service is asked for.
    const QString Search = edSearch->text().trimmed();
    QList<TLabCert> Rows;
    // The rows go into a local first. On a false result the method returns before touching FCerts,
    // so the list keeps the last rows fetched.
    if (!Guarded([&] { Rows = FConn->QmsService().LabCertificates(State, Search); }, false))
        return;
    FCerts = Rows;
    FillCerts();
}

void TfrmCorvane::FillCerts()
{
    // A "Valid until" that forms no date must not cost the user the rest of the list: the row is
    // shown with its state marked, and the first such date is named once on the status bar.
    QString badNote;
    // Repainting is off while the list is rebuilt, and the items are added in one call, so the
    // list is redrawn once.
    lvCerts->setUpdatesEnabled(false);
    lvCerts->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(FCerts.size());
    for (const TLabCert &c : FCerts) {
        auto *item = new QTreeWidgetItem;
        item->setText(ccNo, c.CertNo);
        item->setText(ccTitle, c.Title);
        item->setText(ccIssuer, c.Issuer);
        item->setText(ccScope, c.Scope);
        item->setText(ccIssued, c.IssuedDate);
        item->setText(ccUntil, c.ValidUntil);
        try {
            // State() can throw EConvertError when ValidUntil does not parse. Catching it per row
            // lets the loop go on with the other certificates.
            item->setText(ccState, c.State());
        } catch (const EConvertError &E) {
            item->setText(ccState, QStringLiteral("invalid"));
            item->setForeground(ccState, QBrush(QColor(180, 24, 35)));
            item->setToolTip(ccState, QString::fromUtf8(E.what()));
            // Only the first bad row fills badNote. For example, 12 rows with two undatable ones
            // give "12 certificates; certificate …", naming only the first of the two.
            if (badNote.isEmpty())
                badNote = QStringLiteral("; certificate %1: \"Valid until\" %2 is no date (%3)")
                              .arg(c.CertNo, c.ValidUntil, QString::fromUtf8(E.what()));
        }
        item->setText(ccReports, QString::number(c.UsedBy));
        item->setTextAlignment(ccReports, Qt::AlignRight | Qt::AlignVCenter);
        item->setText(ccScan, c.FileName);
        item->setText(ccCompany, c.Company);
        items << item;
    }
    lvCerts->addTopLevelItems(items);
    // Row indexes now refer to the new FCerts, so an old selection could point at a different
    // certificate. Clearing it lets UpdateButtons see nothing selected.
    lvCerts->clearSelection();
    lvCerts->setCurrentItem(nullptr);
    lvCerts->setUpdatesEnabled(true);
    UpdateButtons();
    SetStatus(QStringLiteral("%1 certificates").arg(FCerts.size()) + badNote);
}

// Copies the FCerts entry at the selected row. The row index equals the FCerts index because
// FillCerts adds items in FCerts order and sorting is never enabled. Returns false when nothing is
// selected or the index is out of range.
bool TfrmCorvane::SelectedCert(TLabCert &C) const
{
    const int index = SelectedRow(lvCerts);
    if (index < 0 || index >= FCerts.size())
        return false;
    C = FCerts[index];
    return true;
}

void TfrmCorvane::btnCertRefreshClick()
{
    LoadCerts();
}

void TfrmCorvane::btnCertAddClick()
{
    // A default TLabCert has Id 0, which EditCert treats as a new certificate.
    EditCert(TLabCert());
}

void TfrmCorvane::btnCertEditClick()
{
    TLabCert C;
    if (SelectedCert(C))
        EditCert(C);
}

// Opens the field form for C and always reloads the list afterwards, whether the form saved or was
// cancelled.
void TfrmCorvane::EditCert(const TLabCert &C)
{
    // The company is asked for only when adding a certificate while the session has no company of
    // its own. FConn is tested first so Session() is reached only with a connection.
    const bool NeedCompany = C.Id == 0 && FConn && FConn->Session().Company.isEmpty();

    // The field order is fixed: check and commit read the values by position 0 to 7, so inserting
    // a field means renumbering both.
    QList<TField> fields;
    fields << TField::Edit(QStringLiteral("Certificate No."), C.CertNo,
                           QStringLiteral("exactly as printed, e.g. 1234.01"), true);
    fields << TField::Edit(QStringLiteral("Certificate"), C.Title,
                           QStringLiteral("what it is, e.g. ISO/IEC 17025 accreditation"), true);
    fields << TField::Edit(QStringLiteral("Issued by"), C.Issuer,
                           QStringLiteral("e.g. A2LA, ANAB, the customer"), true);
    TField scope = TField::Edit(
        QStringLiteral("Scope"), C.Scope,
        QStringLiteral("the tests it covers, e.g. AE of pressure vessels per ASME V Art. 12"), true);
    scope.Memo = true;
    fields << scope;
    fields << TField::Day(QStringLiteral("Issued"), C.IssuedDate, true);
    fields << TField::Day(QStringLiteral("Valid until"), C.ValidUntil, true);
    fields << TField::Edit(QStringLiteral("Notes"), C.Notes, QStringLiteral("optional"), false);
    if (NeedCompany)
        fields << TField::Edit(QStringLiteral("Company"), QString(),
                               QStringLiteral("exactly as in the Tavrin users list"), true);

    // Compares the two day values as strings, so it orders them only in the text form TField::Day
    // yields. Equal values fail because the test is strictly "after". An empty value skips the
    // check and is left to the field's required flag.
    const TFieldsCheck check = [](const QList<TField> &F) -> QString {
        const QString &issued = F[4].Value;
        const QString &until = F[5].Value;
        if (!issued.isEmpty() && !until.isEmpty() && !(until > issued))
            return QStringLiteral("\"Valid until\" must be after \"Issued\".");
        return QString();
    };
    // Starts from a copy of C, so the Id and anything not on the form go back unchanged, including
    // Company when it is not asked. Returns an empty string on success, or the text the form shows
    // as the error.
    const TFieldsCommit commit = [&](const QList<TField> &F) -> QString {
        TLabCert saved = C;
        saved.CertNo = F[0].Value;
        saved.Title = F[1].Value;
        saved.Issuer = F[2].Value;
        saved.Scope = F[3].Value;
        saved.IssuedDate = F[4].Value;
        saved.ValidUntil = F[5].Value;
        saved.Notes = F[6].Value;
        if (NeedCompany)
            saved.Company = F[7].Value;
        // A missing connection at save time is returned as 401 error text instead of being thrown.
        if (!FConn)
            return ErrorText(ELabError(401, QStringLiteral("The session has ended.")));
        try {
            FConn->QmsService().SaveLabCertificate(saved);
            return QString();
        } catch (const std::exception &E) {
            return ErrorText(E);
        }
    };
    const QString title =
        C.Id == 0 ? QStringLiteral("Add lab certificate") : QStringLiteral("Edit certificate ") + C.CertNo;
    TFieldsForm::Execute(title, fields, QStringLiteral("Save"), check, commit, this);
    LoadCerts();
}

void TfrmCorvane::btnCertRetireClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    // Only retiring asks for confirmation; a retired certificate is made active again without a
    // question.
    if (!C.Retired) {
        const QString question =
            QStringLiteral(
                "Retire certificate %1? Reports approved under it keep it; new reports cannot use it.")
                .arg(C.CertNo);
        if (Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, question,
                              TUserSeam::TButtons::YesNo) != TUserSeam::TAnswer::Yes)
            return;
    }
    // Sends the inverse of the flag the list showed, so the button toggles the state. The list
    // reloads only when Guarded reports success.
    if (Guarded([&] { FConn->QmsService().SetRetired(C.Id, !C.Retired); }, false))
        LoadCerts();
}

void TfrmCorvane::btnCertDeleteClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    const QString question = QStringLiteral("Delete certificate %1 from the directory?").arg(C.CertNo);
    if (Seam().MessageBox(this, TUserSeam::TBoxKind::Confirmation, question, TUserSeam::TButtons::YesNo) !=
        TUserSeam::TAnswer::Yes)
        return;
    if (Guarded([&] { FConn->QmsService().DeleteLabCertificate(C.Id); }, false))
        LoadCerts();
}

void TfrmCorvane::btnScanAttachClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    // One entry showing the four scan types; Qt separates the patterns with blanks.
    const QString Name = Seam().OpenFileName(this, QStringLiteral("Scan of certificate ") + C.CertNo,
                                             QStringLiteral("Scans (*.pdf *.png *.jpg *.jpeg)"));
    // An empty name means the file dialog was cancelled.
    if (Name.isEmpty())
        return;
    QFile file(Name);
    // The whole file is read into memory before any service call. An open failure and a read
    // failure both produce the same message with Qt's error string.
    if (!file.open(QIODevice::ReadOnly)) {
        ShowUnexpected(std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(Name, file.errorString()).toStdString()));
        return;
    }
    const QByteArray Data = file.readAll();
    // readAll has no failure result of its own, so error() is checked after it.
    if (file.error() != QFileDevice::NoError) {
        ShowUnexpected(std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(Name, file.errorString()).toStdString()));
        return;
    }
    file.close();
    bool ok = false;
    {
        // The inner scope limits the wait cursor to the upload; it is restored before the reload.
        TBusyCursor busy;
        // Only the file's name without its folder is sent along with the data.
        ok = Guarded([&] { FConn->QmsService().SetScan(C.Id, QFileInfo(Name).fileName(), Data); }, false);
    }
    if (ok)
        LoadCerts();
}

void TfrmCorvane::btnScanOpenClick()
{
    TLabCert C;
    if (!SelectedCert(C))
        return;
    if (C.FileName.isEmpty()) {
        Seam().MessageBox(
            this, TUserSeam::TBoxKind::Information,
            QStringLiteral("Certificate %1 has no scan yet (\"Attach scan...\").").arg(C.CertNo),
            TUserSeam::TButtons::Ok);
        return;
    }
    QString Name;
    QByteArray Data;
    // The service fills Name with the stored file name. A failed call or an empty download both
    // return without a message from this method.
    if (!Guarded([&] { Data = FConn->QmsService().Scan(C.Id, Name); }, false) || Data.isEmpty())
        return;
    // The stored name's extension decides both the temporary file's extension and whether it is
    // opened. For example, Id 17 with a name ending ".pdf" becomes Cert_17.pdf.
    const QString extension = PlainExtension(Name);
    QString path;
    try {
        // The temporary file is named from the Id rather than the server's file name, so only the
        // extension of that name reaches the path.
        path = WritePrivateTempFile(QStringLiteral("Cert_%1%2").arg(C.Id).arg(extension), Data);
    } catch (const std::exception &E) {
        ShowUnexpected(E);
        return;
    }
    // Files with other extensions are still written, and their path is shown so the user can open
    // them by hand.
    if (OpensWithDesktop(extension))
        Seam().OpenWithDesktop(path);
    else
        Seam().MessageBox(
            this, TUserSeam::TBoxKind::Information,
            QStringLiteral("The scan of certificate %1 is saved as %2. Corvane opens only PDF, PNG and "
                           "JPEG scans itself; open this one yourself if you trust it.")
                .arg(C.CertNo, path),
            TUserSeam::TButtons::Ok);
}

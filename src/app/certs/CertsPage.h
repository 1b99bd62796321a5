#pragma once

#include "AELabContract.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QWidget>

#include <exception>

class IPageHost;
class QComboBox;
class QHeaderView;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

// The "Certificates" tab: the laboratory's certificates with their state and scans.
class TCertsPage : public QWidget
{
    Q_DECLARE_TR_FUNCTIONS(TCertsPage)

public:
    TCertsPage(IPageHost &Host, QWidget *Parent);

    void LoadCerts();
    void SignedOut();
    void UpdateButtons();
    void BuildKeys();
    QList<QHeaderView *> Headers() const;

    // controls, public so that tests can reach them as a user would
    QLabel *lblState = nullptr;
    QComboBox *cbState = nullptr;
    QLabel *lblSearch = nullptr;
    QLineEdit *edSearch = nullptr;
    QPushButton *btnCertRefresh = nullptr;
    QPushButton *btnCertAdd = nullptr;
    QPushButton *btnCertEdit = nullptr;
    QPushButton *btnCertRetire = nullptr;
    QPushButton *btnCertDelete = nullptr;
    QPushButton *btnScanAttach = nullptr;
    QPushButton *btnScanOpen = nullptr;
    QTreeWidget *lvCerts = nullptr;

private:
    void Build();
    void FillCerts();
    QString ShownFor(const QString &State, const QString &Search) const;
    bool SelectedCert(TLabCert &C) const;
    void EditCert(const TLabCert &C);
    void btnCertEditClick();
    void btnCertRetireClick();
    void btnCertDeleteClick();
    void btnScanAttachClick();
    void btnScanOpenClick();
    void OpenScan(const TLabCert &C, const QString &Name, const QByteArray &Data);
    void ShowUnexpected(const std::exception &E);

    IPageHost &FHost;
    QList<TLabCert> FCerts;
    QString FCertsShownFor; // the session, choice and search FCerts were read for (ShownFor)
};

#pragma once

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>

class QAbstractItemView;
class QWidget;

// What screen readers and the keyboard need from every window: captions with mnemonics that do not
// clash, and announcements of what changed without the person moving there.
namespace a11y {

// Makes every control spoken by its name, combo boxes included (Qt's own speaks them by their value on
// Linux). Once the application object exists, before the first control is asked for; again: nothing.
void InstallNaming();

// The caption as spoken: mnemonic marks taken out ("&&" stands for one '&').
QString PlainCaption(const QString &Text);
// The letter after a single '&', lower case; null when the caption has none.
QChar MnemonicOf(const QString &Text);
// Text with a mnemonic on its first free letter (a word's first letter before the others), which is
// then taken; a text that has one keeps it, and its letter is taken. No free letter: Text unchanged.
QString WithMnemonic(const QString &Text, QSet<QChar> &Taken);

// The controls under Root (in Root's own window) whose caption carries a mnemonic: buttons, check
// boxes, group boxes and the labels that caption a field.
QList<QWidget *> CaptionedControls(QWidget *Root);
QString CaptionOf(const QWidget *Control);
// Gives each captioned control under Root that has none a mnemonic free in Taken and among the
// others: the letters already given are kept and taken first. Returns how many stayed without one.
int AssignMnemonics(QWidget *Root, QSet<QChar> &Taken);
int AssignMnemonics(const QList<QWidget *> &Controls, QSet<QChar> &Taken);

// Says Text to assistive technology as an alert from Source, which keeps it as its description so
// that it can be read again.
void Announce(QWidget *Source, const QString &Text);
// For tests: sees every announcement (Qt sends the events only while an assistive technology listens).
void SetAnnounceHook(std::function<void(QWidget *Source, const QString &Text)> Hook);

// Draws a focus frame around the view while it has the focus and no current row, where the view's
// own row focus shows nothing (an empty list, or none chosen yet). Call it once the view has its model.
void ShowFocusWithoutRow(QAbstractItemView *View);

} // namespace a11y

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TApprovalHistory</name>
    <message>
        <source>Approvals</source>
        <translation>Freigaben</translation>
    </message>
</context>
<context>
    <name>TCertsPage</name>
    <message>
        <source>State</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>Zertifikate</translation>
    </message>
</context>
<context>
    <name>TFieldsForm</name>
    <message>
        <source>%1: has a date</source>
        <translation>%1: mit Datum</translation>
    </message>
</context>
<context>
    <name>TLiveChart</name>
    <message>
        <source>%1: no hits</source>
        <translation>%1: keine Hits</translation>
    </message>
    <message>
        <source>%1: %2 from %3 to %4 UTC, highest %5 dB</source>
        <translation>%1: %2 von %3 bis %4 UTC, höchstens %5 dB</translation>
    </message>
    <message>
        <source>, zoomed in</source>
        <translation>, vergrößert</translation>
    </message>
</context>
<context>
    <name>TTestView</name>
    <message>
        <source>Plot</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>Chart</source>
        <translation>Diagramm</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Hits</translation>
    </message>
    <message>
        <source>Selected hit: %1. %2</source>
        <translation>Gewählter Hit: %1. %2</translation>
    </message>
</context>
<context>
    <name>TTestsPage</name>
    <message>
        <source>Find tests</source>
        <translation>Prüfungen suchen</translation>
    </message>
    <message>
        <source>Tests shown</source>
        <translation>Angezeigte Prüfungen</translation>
    </message>
    <message>
        <source>Tests</source>
        <translation>Prüfungen</translation>
    </message>
</context>
<context>
    <name>TUsersPage</name>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Roles</source>
        <translation>Rollen</translation>
    </message>
</context>
<context>
    <name>TfrmCorvane</name>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>The window's language, used from the next start</source>
        <translation>Sprache des Fensters, gilt ab dem nächsten Start</translation>
    </message>
    <message>
        <source>The language changes when you next start Corvane.</source>
        <translation>Die Sprache wechselt beim nächsten Start von Corvane.</translation>
    </message>
    <message>
        <source>Lang&amp;uage</source>
        <translation>Sp&amp;rache</translation>
    </message>
</context>
<context>
    <name>language</name>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
</context>
</TS>

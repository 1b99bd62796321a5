<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AgentsText</name>
    <message>
        <source>All Ekovars of the company</source>
        <translation>Alle Ekovars der Firma</translation>
    </message>
    <message>
        <source>all Ekovars</source>
        <translation>alle Ekovars</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keine</translation>
    </message>
</context>
<context>
    <name>AlarmLevels</name>
    <message>
        <source>Notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Alarm</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>notice</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>alarm</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>AnswerReader</name>
    <message>
        <source>The answer cannot be read: %1.</source>
        <translation>Die Antwort ist nicht lesbar: %1.</translation>
    </message>
    <message>
        <source>The answer holds more than the %1 rows asked for.</source>
        <translation>Die Antwort enthält mehr als die angefragten %1 Zeilen.</translation>
    </message>
    <message>
        <source>The answer holds %1 rows of %2 bytes each in %3 bytes, more than the %4 bytes that may be built from it.</source>
        <translation>Die Antwort enthält %1 Zeilen zu je %2 Bytes in %3 Bytes, mehr als die %4 Bytes, die daraus gebaut werden dürfen.</translation>
    </message>
</context>
<context>
    <name>ChartMarks</name>
    <message>
        <source>%1 UTC  %2</source>
        <translation>%1 UTC  %2</translation>
    </message>
    <message numerus="yes">
        <source>%n earlier mark(s)</source>
        <translation>
            <numerusform>%n frühere Markierung</numerusform>
            <numerusform>%n frühere Markierungen</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ColumnSamples</name>
    <message>
        <source>Expired</source>
        <translation>Zurückgezogen</translation>
    </message>
    <message>
        <source>approved (Rev 12)</source>
        <translation>gestoppt - Entwurf Rev. 12</translation>
    </message>
</context>
<context>
    <name>Columns</name>
    <message>
        <source>Certificate No.</source>
        <translation>Zertifikat-Nr.</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Zertifikat</translation>
    </message>
    <message>
        <source>Issued by</source>
        <translation>Ausgestellt von</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>Geltungsbereich</translation>
    </message>
    <message>
        <source>Issued</source>
        <translation>Ausgestellt</translation>
    </message>
    <message>
        <source>Valid until</source>
        <translation>Gültig bis</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Reports</source>
        <translation>Berichte</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Test</source>
        <translation>Prüfung</translation>
    </message>
    <message>
        <source>Ekovar</source>
        <translation>Ekovar</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Object</source>
        <translation>Objekt</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Prüfer</translation>
    </message>
    <message>
        <source>Started (UTC)</source>
        <translation>Beginn (UTC)</translation>
    </message>
    <message>
        <source>Stopped (UTC)</source>
        <translation>Ende (UTC)</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Hits</translation>
    </message>
    <message>
        <source>Cracks</source>
        <translation>Risse</translation>
    </message>
    <message>
        <source>Leaks</source>
        <translation>Lecks</translation>
    </message>
    <message>
        <source>Marks</source>
        <translation>Markier.</translation>
    </message>
    <message>
        <source>Max dB</source>
        <translation>Max. dB</translation>
    </message>
    <message>
        <source>Time (UTC)</source>
        <translation>Zeit (UTC)</translation>
    </message>
    <message>
        <source>Ch</source>
        <translation>Kan.</translation>
    </message>
    <message>
        <source>Class</source>
        <translation>Klasse</translation>
    </message>
    <message>
        <source>Prob</source>
        <translation>Wahrsch.</translation>
    </message>
    <message>
        <source>dB</source>
        <translation>dB</translation>
    </message>
    <message>
        <source>kHz</source>
        <translation>kHz</translation>
    </message>
    <message>
        <source>Rise us</source>
        <translation>Anst. µs</translation>
    </message>
    <message>
        <source>Dur us</source>
        <translation>Dauer µs</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Full name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>Rolle</translation>
    </message>
    <message>
        <source>Ekovars</source>
        <translation>Ekovars</translation>
    </message>
    <message>
        <source>Last sign-in (UTC)</source>
        <translation>Letzte Anmeldung (UTC)</translation>
    </message>
    <message>
        <source>Created (UTC)</source>
        <translation>Angelegt (UTC)</translation>
    </message>
    <message>
        <source>Code</source>
        <translation>Code</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Tests</source>
        <translation>Prüfungen</translation>
    </message>
    <message>
        <source>Approve</source>
        <translation>Freigeben</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Users (yours)</source>
        <translation>Benutzer (Ihre)</translation>
    </message>
    <message>
        <source>Elapsed</source>
        <translation>Laufzeit</translation>
    </message>
    <message>
        <source>Hits/min, 30 min</source>
        <translation>Hits/min, 30 min</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Haltephase</translation>
    </message>
    <message>
        <source>Last hit</source>
        <translation>Letzter Hit</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Alarmstufe</translation>
    </message>
    <message>
        <source>Stretch</source>
        <translation>Abschnitt</translation>
    </message>
    <message>
        <source>First hit (UTC)</source>
        <translation>Erster Hit (UTC)</translation>
    </message>
    <message>
        <source>Latest hit (UTC)</source>
        <translation>Letzter Hit (UTC)</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
</context>
<context>
    <name>CountPlots</name>
    <message>
        <source>All hits</source>
        <translation>Alle Hits</translation>
    </message>
</context>
<context>
    <name>ExportFile</name>
    <message>
        <source>No program on this computer opened %1. The file is at %2.

Save a copy with &quot;Save as...&quot;?</source>
        <translation>Kein Programm auf diesem Computer hat %1 geöffnet. Die Datei liegt unter %2.

Eine Kopie mit „Speichern unter...“ sichern?</translation>
    </message>
    <message>
        <source>Save as</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>Could not read %1: %2</source>
        <translation>%1 konnte nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>Saved %1 to %2</source>
        <translation>%1 gespeichert unter %2</translation>
    </message>
    <message>
        <source>Could not save %1: %2. The export was not written; free some disk space or choose another folder, then save again.</source>
        <translation>%1 konnte nicht gespeichert werden: %2. Der Export wurde nicht geschrieben; schaffen Sie Platz auf dem Datenträger oder wählen Sie einen anderen Ordner, dann speichern Sie erneut.</translation>
    </message>
    <message>
        <source>it is gone</source>
        <translation>sie ist nicht mehr vorhanden</translation>
    </message>
</context>
<context>
    <name>FieldHelpers</name>
    <message>
        <source>%1 again</source>
        <translation>%1 wiederholen</translation>
    </message>
    <message>
        <source>the same once more</source>
        <translation>noch einmal dasselbe</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>the company&apos;s name, e.g. ACME Ltd</source>
        <translation>der Name der Firma, z. B. ACME GmbH</translation>
    </message>
    <message>
        <source>choose one, or type a new company</source>
        <translation>eine wählen oder eine neue Firma eingeben</translation>
    </message>
</context>
<context>
    <name>HitPlots</name>
    <message>
        <source>%1 UTC
Channel %2, %3, probability %4
%5 dB, %6 kHz
Rise %7 us, duration %8 us</source>
        <translation>%1 UTC
Kanal %2, %3, Wahrscheinlichkeit %4
%5 dB, %6 kHz
Anstieg %7 µs, Dauer %8 µs</translation>
    </message>
</context>
<context>
    <name>PlotKinds</name>
    <message>
        <source>Hits: amplitude over time (UTC)</source>
        <translation>Hits: Amplitude über der Zeit (UTC)</translation>
    </message>
    <message>
        <source>Amplitude over time</source>
        <translation>Amplitude über der Zeit</translation>
    </message>
    <message>
        <source>Cumulative hits over time (UTC)</source>
        <translation>Kumulierte Hits über der Zeit (UTC)</translation>
    </message>
    <message>
        <source>Cumulative hits</source>
        <translation>Kumulierte Hits</translation>
    </message>
    <message>
        <source>Hit rate over time (UTC)</source>
        <translation>Hitrate über der Zeit (UTC)</translation>
    </message>
    <message>
        <source>Hit rate</source>
        <translation>Hitrate</translation>
    </message>
    <message>
        <source>Hits per channel</source>
        <translation>Hits je Kanal</translation>
    </message>
    <message>
        <source>Amplitude distribution</source>
        <translation>Amplitudenverteilung</translation>
    </message>
</context>
<context>
    <name>TAlarmBanner</name>
    <message>
        <source>Show</source>
        <translation>Zeigen</translation>
    </message>
    <message>
        <source>Show the test and the hit that raised the alarm</source>
        <translation>Die Prüfung und den Hit zeigen, der den Alarm ausgelöst hat</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Quittieren</translation>
    </message>
    <message>
        <source>Record that you have seen this alarm</source>
        <translation>Festhalten, dass Sie diesen Alarm gesehen haben</translation>
    </message>
    <message>
        <source>%1: test %2 &quot;%3&quot;, %4 (rule %5)</source>
        <translation>%1: Prüfung %2 „%3“, %4 (Regel %5)</translation>
    </message>
    <message>
        <source>: hit at %1 UTC, channel %2, %3, %4 dB</source>
        <translation>: Hit um %1 UTC, Kanal %2, %3, %4 dB</translation>
    </message>
    <message numerus="yes">
        <source>%n more alarm(s)</source>
        <translation>
            <numerusform>%n weiterer Alarm</numerusform>
            <numerusform>%n weitere Alarme</numerusform>
        </translation>
    </message>
    <message>
        <source>Higher level</source>
        <translation>Höhere Alarmstufe</translation>
    </message>
    <message>
        <source>A higher level alarm took the place of the one shown before</source>
        <translation>Ein Alarm höherer Alarmstufe hat den zuvor gezeigten ersetzt</translation>
    </message>
    <message>
        <source>%1 in %2</source>
        <translation>%1 in %2</translation>
    </message>
    <message numerus="yes">
        <source>%n test(s)</source>
        <translation>
            <numerusform>%n Prüfung</numerusform>
            <numerusform>%n Prüfungen</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TAlarmList</name>
    <message>
        <source>Test</source>
        <translation>Prüfung</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Alarmstufe</translation>
    </message>
    <message>
        <source>All levels</source>
        <translation>Alle Alarmstufen</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Zustand</translation>
    </message>
    <message>
        <source>All states</source>
        <translation>Alle Zustände</translation>
    </message>
    <message>
        <source>Not acknowledged</source>
        <translation>Nicht quittiert</translation>
    </message>
    <message>
        <source>Acknowledged</source>
        <translation>Quittiert</translation>
    </message>
    <message>
        <source>Shelved</source>
        <translation>Zurückgestellt</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Over</source>
        <translation>Vorbei</translation>
    </message>
    <message>
        <source>Order</source>
        <translation>Reihenfolge</translation>
    </message>
    <message>
        <source>Oldest first</source>
        <translation>Älteste zuerst</translation>
    </message>
    <message>
        <source>Newest first</source>
        <translation>Neueste zuerst</translation>
    </message>
    <message>
        <source>By test</source>
        <translation>Nach Prüfung</translation>
    </message>
    <message>
        <source>By level</source>
        <translation>Nach Alarmstufe</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>Alarme</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Zeigen</translation>
    </message>
    <message>
        <source>Show the test and the hit that raised the selected alarm</source>
        <translation>Die Prüfung und den Hit zeigen, der den gewählten Alarm ausgelöst hat</translation>
    </message>
    <message>
        <source>Acknowledge</source>
        <translation>Quittieren</translation>
    </message>
    <message>
        <source>Acknowledge all of the test</source>
        <translation>Alle der Prüfung quittieren</translation>
    </message>
    <message>
        <source>Acknowledge all shown</source>
        <translation>Alle gezeigten quittieren</translation>
    </message>
    <message>
        <source>Save as CSV...</source>
        <translation>Als CSV speichern...</translation>
    </message>
    <message>
        <source>Reason to shelve:</source>
        <translation>Grund zum Zurückstellen:</translation>
    </message>
    <message>
        <source>why the alarm may wait</source>
        <translation>warum der Alarm warten darf</translation>
    </message>
    <message>
        <source>Shelve for 30 min</source>
        <translation>30 min zurückstellen</translation>
    </message>
    <message>
        <source>Shelve until the next stretch</source>
        <translation>Bis zum nächsten Abschnitt zurückstellen</translation>
    </message>
    <message>
        <source>acknowledged here by %1 at %2 UTC</source>
        <translation>hier quittiert von %1 um %2 UTC</translation>
    </message>
    <message>
        <source>shelved here until the next stretch by %1: %2</source>
        <translation>hier bis zum nächsten Abschnitt zurückgestellt von %1: %2</translation>
    </message>
    <message>
        <source>shelved here until %1 UTC by %2: %3</source>
        <translation>hier bis %1 UTC zurückgestellt von %2: %3</translation>
    </message>
    <message>
        <source>new</source>
        <translation>neu</translation>
    </message>
    <message>
        <source>All tests</source>
        <translation>Alle Prüfungen</translation>
    </message>
    <message>
        <source>Test %1</source>
        <translation>Prüfung %1</translation>
    </message>
    <message>
        <source>Test %1 &quot;%2&quot;</source>
        <translation>Prüfung %1 „%2“</translation>
    </message>
    <message>
        <source>before the first mark</source>
        <translation>vor der ersten Markierung</translation>
    </message>
    <message>
        <source>active</source>
        <translation>aktiv</translation>
    </message>
    <message>
        <source>over</source>
        <translation>vorbei</translation>
    </message>
    <message>
        <source>%1 shown of %2, %3 not acknowledged</source>
        <translation>%1 von %2 gezeigt, %3 nicht quittiert</translation>
    </message>
    <message>
        <source>Type the reason to shelve first</source>
        <translation>Geben Sie zuerst den Grund zum Zurückstellen ein</translation>
    </message>
    <message>
        <source>Save the alarm list</source>
        <translation>Alarmliste speichern</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
</context>
<context>
    <name>TAlarmLog</name>
    <message>
        <source>The alarm log of test %1 could not be read; it was kept as %2 and a new log begins.</source>
        <translation>Das Alarmprotokoll von Prüfung %1 war nicht lesbar; es wurde als %2 aufbewahrt, ein neues Protokoll beginnt.</translation>
    </message>
    <message>
        <source>Cannot create the folder %1 for the alarm log: check that it may be written.</source>
        <translation>Der Ordner %1 für das Alarmprotokoll kann nicht angelegt werden: Prüfen Sie die Schreibrechte.</translation>
    </message>
    <message>
        <source>Cannot write the alarm log %1: %2.</source>
        <translation>Das Alarmprotokoll %1 kann nicht geschrieben werden: %2.</translation>
    </message>
    <message>
        <source>Test %1 has no such alarm to acknowledge.</source>
        <translation>Prüfung %1 hat keinen solchen Alarm zum Quittieren.</translation>
    </message>
    <message>
        <source>The alarm log of test %1 cannot be read: %2 (%3). A new log begins.</source>
        <translation>Das Alarmprotokoll von Prüfung %1 kann nicht gelesen werden: %2 (%3). Ein neues Protokoll beginnt.</translation>
    </message>
    <message>
        <source>The alarm log of test %1 (%2) could not be read nor kept aside (%3): nothing is written to it. Move the file elsewhere and start Corvane again.</source>
        <translation>Das Alarmprotokoll von Prüfung %1 (%2) war weder lesbar noch beiseitezulegen (%3): Es wird nicht beschrieben. Verschieben Sie die Datei an einen anderen Ort und starten Sie Corvane neu.</translation>
    </message>
    <message>
        <source>Test %1 has no such alarm to shelve.</source>
        <translation>Prüfung %1 hat keinen solchen Alarm zum Zurückstellen.</translation>
    </message>
</context>
<context>
    <name>TAlarmNotifier</name>
    <message>
        <source>Test %1 &quot;%2&quot;: %3</source>
        <translation>Prüfung %1 „%2“: %3</translation>
    </message>
    <message>
        <source>Rule %1, %2.</source>
        <translation>Regel %1, %2.</translation>
    </message>
    <message>
        <source>No desktop session bus: alarms show in the window only.</source>
        <translation>Kein Sitzungsbus des Desktops: Alarme erscheinen nur im Fenster.</translation>
    </message>
    <message>
        <source>The desktop notification service did not answer: %1</source>
        <translation>Der Benachrichtigungsdienst des Desktops hat nicht geantwortet: %1</translation>
    </message>
    <message>
        <source>%1 in 10 min on %2: open the list</source>
        <translation>%1 in 10 min bei %2: Liste öffnen</translation>
    </message>
    <message numerus="yes">
        <source>%n alarm(s)</source>
        <translation>
            <numerusform>%n Alarm</numerusform>
            <numerusform>%n Alarme</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n test(s)</source>
        <translation>
            <numerusform>%n Prüfung</numerusform>
            <numerusform>%n Prüfungen</numerusform>
        </translation>
    </message>
    <message>
        <source>Too many alarms to tell one by one: see them in Corvane.</source>
        <translation>Zu viele Alarme, um jeden einzeln zu melden: Sehen Sie sie in Corvane.</translation>
    </message>
    <message>
        <source>Test %1 &quot;%2&quot;: %3 in this stretch</source>
        <translation>Prüfung %1 „%2“: %3 in diesem Abschnitt</translation>
    </message>
</context>
<context>
    <name>TApprovalHistory</name>
    <message>
        <source>Approvals</source>
        <translation>Freigaben</translation>
    </message>
    <message>
        <source>Approval history of report %1</source>
        <translation>Freigabeverlauf von Bericht %1</translation>
    </message>
    <message>
        <source>Outside the scope of the laboratory&apos;s certificates</source>
        <translation>Außerhalb des Geltungsbereichs der Laborzertifikate</translation>
    </message>
    <message>
        <source>certificate %1</source>
        <translation>Zertifikat %1</translation>
    </message>
    <message>
        <source>Rev</source>
        <translation>Rev.</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Stand</translation>
    </message>
    <message>
        <source>taken back</source>
        <translation>zurückgenommen</translation>
    </message>
    <message>
        <source>in force</source>
        <translation>gültig</translation>
    </message>
    <message>
        <source>Approved by</source>
        <translation>Freigegeben von</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>Rolle</translation>
    </message>
    <message>
        <source>Approved (UTC)</source>
        <translation>Freigegeben (UTC)</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Zertifikat</translation>
    </message>
    <message>
        <source>Conclusion</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>Taken back by</source>
        <translation>Zurückgenommen von</translation>
    </message>
    <message>
        <source>Taken back (UTC)</source>
        <translation>Zurückgenommen (UTC)</translation>
    </message>
    <message>
        <source>Why</source>
        <translation>Grund</translation>
    </message>
    <message>
        <source>Test %1 has no approvals yet: its report is approved with &quot;Approve...&quot; once the test has stopped.</source>
        <translation>Prüfung %1 hat noch keine Freigaben: Ihr Bericht wird mit „Freigeben...“ freigegeben, sobald die Prüfung gestoppt ist.</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Opens the report of the selected revision</source>
        <translation>Öffnet den Bericht der gewählten Revision</translation>
    </message>
    <message>
        <source>Rev %1 approved by %2%3 on %4 UTC.</source>
        <translation>Rev. %1 freigegeben von %2%3 am %4 UTC.</translation>
    </message>
    <message>
        <source>Performed under: %1</source>
        <translation>Durchgeführt unter: %1</translation>
    </message>
    <message>
        <source>Conclusion: %1</source>
        <translation>Ergebnis: %1</translation>
    </message>
    <message>
        <source>Note: %1</source>
        <translation>Hinweis: %1</translation>
    </message>
    <message>
        <source>Taken back by %1 on %2 UTC: %3</source>
        <translation>Zurückgenommen von %1 am %2 UTC: %3</translation>
    </message>
    <message>
        <source>In force.</source>
        <translation>Gültig.</translation>
    </message>
    <message>
        <source>(valid %1 to %2)</source>
        <translation>(gültig %1 bis %2)</translation>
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
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Gültig</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Zu prüfen</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Abgelaufen</translation>
    </message>
    <message>
        <source>Retired</source>
        <translation>Zurückgezogen</translation>
    </message>
    <message>
        <source>Add lab certificate</source>
        <translation>Laborzertifikat hinzufügen</translation>
    </message>
    <message>
        <source>Edit certificate %1</source>
        <translation>Zertifikat %1 bearbeiten</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Suche</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Bearbeiten...</translation>
    </message>
    <message>
        <source>Re&amp;tire</source>
        <translation>Zurüc&amp;kziehen</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Attach scan...</source>
        <translation>Scan anhängen...</translation>
    </message>
    <message>
        <source>Open scan</source>
        <translation>Scan öffnen</translation>
    </message>
    <message>
        <source>Edit the selected certificate (Enter)</source>
        <translation>Gewähltes Zertifikat bearbeiten (Eingabe)</translation>
    </message>
    <message>
        <source>Res&amp;tore</source>
        <translation>Wiederhers&amp;tellen</translation>
    </message>
    <message>
        <source>invalid</source>
        <translation>ungültig</translation>
    </message>
    <message>
        <source>; certificate %1: &quot;Valid until&quot; %2 is no date (%3)</source>
        <translation>; Zertifikat %1: „Gültig bis“ %2 ist kein Datum (%3)</translation>
    </message>
    <message>
        <source>Certificate No.</source>
        <translation>Zertifikat-Nr.</translation>
    </message>
    <message>
        <source>exactly as printed, e.g. 1234.01</source>
        <translation>genau wie gedruckt, z. B. 1234.01</translation>
    </message>
    <message>
        <source>Certificate</source>
        <translation>Zertifikat</translation>
    </message>
    <message>
        <source>what it is, e.g. ISO/IEC 17025 accreditation</source>
        <translation>was es ist, z. B. Akkreditierung nach ISO/IEC 17025</translation>
    </message>
    <message>
        <source>Issued by</source>
        <translation>Ausgestellt von</translation>
    </message>
    <message>
        <source>e.g. A2LA, ANAB, the customer</source>
        <translation>z. B. DAkkS, A2LA, der Kunde</translation>
    </message>
    <message>
        <source>Scope</source>
        <translation>Geltungsbereich</translation>
    </message>
    <message>
        <source>the tests it covers, e.g. AE of pressure vessels per ASME V Art. 12</source>
        <translation>die abgedeckten Prüfungen, z. B. SE an Druckbehältern nach ASME V Art. 12</translation>
    </message>
    <message>
        <source>Issued</source>
        <translation>Ausgestellt</translation>
    </message>
    <message>
        <source>Valid until</source>
        <translation>Gültig bis</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>optional</source>
        <translation>optional</translation>
    </message>
    <message>
        <source>&quot;Valid until&quot; must be after &quot;Issued&quot;.</source>
        <translation>„Gültig bis“ muss nach „Ausgestellt“ liegen.</translation>
    </message>
    <message>
        <source>Certificate %1 is named in %2 and cannot be deleted: retire it instead.</source>
        <translation>Zertifikat %1 wird in %2 genannt und kann nicht gelöscht werden: Ziehen Sie es stattdessen zurück.</translation>
    </message>
    <message>
        <source>Delete certificate %1 from the directory?</source>
        <translation>Zertifikat %1 aus dem Verzeichnis löschen?</translation>
    </message>
    <message>
        <source>Scan of certificate %1</source>
        <translation>Scan von Zertifikat %1</translation>
    </message>
    <message>
        <source>Scans (*.pdf *.png *.jpg *.jpeg)</source>
        <translation>Scans (*.pdf *.png *.jpg *.jpeg)</translation>
    </message>
    <message>
        <source>Cannot read %1: %2</source>
        <translation>%1 kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>%1 is empty (0 bytes) and was not attached: choose the scan itself.</source>
        <translation>%1 ist leer (0 Byte) und wurde nicht angehängt: Wählen Sie den Scan selbst.</translation>
    </message>
    <message>
        <source>Certificate %1 has no scan yet (&quot;Attach scan...&quot;).</source>
        <translation>Zertifikat %1 hat noch keinen Scan („Scan anhängen...“).</translation>
    </message>
    <message>
        <source>The scan of certificate %1 is empty (0 bytes): attach it again.</source>
        <translation>Der Scan von Zertifikat %1 ist leer (0 Byte): Hängen Sie ihn erneut an.</translation>
    </message>
    <message>
        <source>the scan of certificate %1</source>
        <translation>den Scan von Zertifikat %1</translation>
    </message>
    <message>
        <source>Scans (*%1);;All files (*)</source>
        <translation>Scans (*%1);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>The scan of certificate %1 is saved as %2. Corvane opens only PDF, PNG and JPEG scans itself; open this one yourself if you trust it.

Save a copy with &quot;Save as...&quot;?</source>
        <translation>Der Scan von Zertifikat %1 ist als %2 gespeichert. Corvane öffnet selbst nur PDF-, PNG- und JPEG-Scans; öffnen Sie diesen selbst, wenn Sie ihm trauen.

Eine Kopie mit „Speichern unter...“ sichern?</translation>
    </message>
    <message numerus="yes">
        <source>%n certificate(s)</source>
        <translation>
            <numerusform>%n Zertifikat</numerusform>
            <numerusform>%n Zertifikate</numerusform>
        </translation>
    </message>
    <message>
        <source>Retire certificate %1? Reports approved under it keep it; new reports cannot use it.</source>
        <translation>Zertifikat %1 zurückziehen? Damit freigegebene Berichte behalten es; neue Berichte können es nicht verwenden.</translation>
    </message>
    <message numerus="yes">
        <source>%n approved report(s)</source>
        <translation>
            <numerusform>%n freigegebenen Bericht</numerusform>
            <numerusform>%n freigegebenen Berichten</numerusform>
        </translation>
    </message>
    <message>
        <source>it does not exist</source>
        <translation>sie existiert nicht</translation>
    </message>
</context>
<context>
    <name>TDataFolderLock</name>
    <message>
        <source>Corvane is already open on this computer with the data folder %1 (process %2). Use that window: two would overwrite each other&apos;s waiting marks.</source>
        <translation>Corvane ist auf diesem Computer bereits mit dem Datenordner %1 geöffnet (Prozess %2). Verwenden Sie dieses Fenster: Zwei Fenster würden gegenseitig ihre wartenden Markierungen überschreiben.</translation>
    </message>
</context>
<context>
    <name>TEvaluationDialog</name>
    <message>
        <source>Evaluation</source>
        <translation>Bewertung</translation>
    </message>
    <message>
        <source>The rules every watched test is evaluated by. Each rule has an id, a kind, a level (notice, warning or alarm), its parameters and &quot;on&quot;.</source>
        <extracomment>The file&apos;s own words (notice, warning, alarm, &quot;on&quot;) stay as they are written in it.</extracomment>
        <translation>Die Regeln, nach denen jede überwachte Prüfung bewertet wird. Jede Regel hat eine ID, eine Art („kind“), eine Alarmstufe („level“: notice, warning oder alarm), ihre Parameter und „on“.</translation>
    </message>
    <message>
        <source>Evaluation rules</source>
        <translation>Bewertungsregeln</translation>
    </message>
    <message>
        <source>&amp;Restore defaults</source>
        <translation>&amp;Vorgaben wiederherstellen</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>Nothing was saved: correct the text and save again.</source>
        <translation>Nichts wurde gespeichert: Korrigieren Sie den Text und speichern Sie erneut.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2. The default rules are shown; saving them puts a file in its place.</source>
        <translation>%1 kann nicht gelesen werden: %2. Die Standardregeln werden gezeigt; beim Speichern tritt eine Datei an ihre Stelle.</translation>
    </message>
</context>
<context>
    <name>TEvaluationSummary</name>
    <message>
        <source>Start of the test</source>
        <translation>Beginn der Prüfung</translation>
    </message>
    <message>
        <source>%1, channel %2, %3, %4 dB</source>
        <translation>%1, Kanal %2, %3, %4 dB</translation>
    </message>
    <message>
        <source>hold</source>
        <translation>Haltephase</translation>
    </message>
    <message>
        <source>load step</source>
        <translation>Laststufe</translation>
    </message>
    <message>
        <source>en</source>
        <comment>the language code of the summary page&apos;s texts</comment>
        <translation>de</translation>
    </message>
    <message>
        <source>Evaluation summary: %1</source>
        <translation>Bewertungsübersicht: %1</translation>
    </message>
    <message>
        <source>running, as of %1 UTC</source>
        <translation>läuft, Stand %1 UTC</translation>
    </message>
    <message>
        <source>stopped %1 UTC</source>
        <translation>beendet %1 UTC</translation>
    </message>
    <message>
        <source>Evaluation summary. Started %1 UTC, %2; %3 (h:mm:ss).</source>
        <translation>Bewertungsübersicht. Begonnen %1 UTC, %2; %3 (h:mm:ss).</translation>
    </message>
    <message>
        <source>%1, highest %2 dB; %3 raised, %4 acknowledged.</source>
        <translation>%1, Maximum %2 dB; %3 ausgelöst, %4 quittiert.</translation>
    </message>
    <message>
        <source>Procedure</source>
        <translation>Verfahren</translation>
    </message>
    <message>
        <source>No rule is on.</source>
        <translation>Keine Regel ist aktiv.</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Level</source>
        <translation>Alarmstufe</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
    <message>
        <source>Whole test</source>
        <translation>Ganze Prüfung</translation>
    </message>
    <message>
        <source>Load steps and holds</source>
        <translation>Laststufen und Haltephasen</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Markierung</translation>
    </message>
    <message>
        <source>Start (UTC)</source>
        <translation>Beginn (UTC)</translation>
    </message>
    <message>
        <source>End (UTC)</source>
        <translation>Ende (UTC)</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Hits</translation>
    </message>
    <message>
        <source>Max dB</source>
        <translation>Max. dB</translation>
    </message>
    <message>
        <source>Hits by channel</source>
        <translation>Hits je Kanal</translation>
    </message>
    <message>
        <source>Rule results</source>
        <translation>Ergebnisse je Regel</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>Alarme</translation>
    </message>
    <message>
        <source>No alarm was raised.</source>
        <translation>Es wurde kein Alarm ausgelöst.</translation>
    </message>
    <message>
        <source>Time (UTC)</source>
        <translation>Zeit (UTC)</translation>
    </message>
    <message>
        <source>What happened</source>
        <translation>Was geschah</translation>
    </message>
    <message>
        <source>Hit</source>
        <translation>Hit</translation>
    </message>
    <message>
        <source>Acknowledged</source>
        <translation>Quittiert</translation>
    </message>
    <message>
        <source>by %1, %2 UTC</source>
        <translation>von %1, %2 UTC</translation>
    </message>
    <message>
        <source>not yet</source>
        <translation>noch nicht</translation>
    </message>
    <message numerus="yes">
        <source>%n hit(s)</source>
        <translation>
            <numerusform>%n Hit</numerusform>
            <numerusform>%n Hits</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n alarm(s)</source>
        <translation>
            <numerusform>%n Alarm</numerusform>
            <numerusform>%n Alarme</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TFieldsForm</name>
    <message>
        <source>%1: has a date</source>
        <translation>%1: mit Datum</translation>
    </message>
    <message>
        <source>The operation failed without a message.</source>
        <translation>Der Vorgang ist ohne Meldung fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%1: at least %2 characters.</source>
        <translation>%1: mindestens %2 Zeichen.</translation>
    </message>
    <message>
        <source>Still to fill in: </source>
        <translation>Noch auszufüllen: </translation>
    </message>
    <message>
        <source>* required</source>
        <translation>* Pflichtfeld</translation>
    </message>
    <message>
        <source>Waiting for Tavrin… Cancel stops waiting.</source>
        <translation>Warten auf Tavrin… Abbrechen beendet das Warten.</translation>
    </message>
</context>
<context>
    <name>TJsonWriter</name>
    <message>
        <source>The request cannot be sent: a number field holds a value that is not finite.</source>
        <translation>Die Anfrage kann nicht gesendet werden: Ein Zahlenfeld enthält einen nicht endlichen Wert.</translation>
    </message>
</context>
<context>
    <name>TLabCert</name>
    <message>
        <source>Active</source>
        <translation>Gültig</translation>
    </message>
    <message>
        <source>Review</source>
        <translation>Zu prüfen</translation>
    </message>
    <message>
        <source>Expired</source>
        <translation>Abgelaufen</translation>
    </message>
    <message>
        <source>Retired</source>
        <translation>Zurückgezogen</translation>
    </message>
    <message>
        <source>, valid until %1</source>
        <translation>, gültig bis %1</translation>
    </message>
</context>
<context>
    <name>TLabConnection</name>
    <message>
        <source>Cancelled.</source>
        <translation>Abgebrochen.</translation>
    </message>
    <message>
        <source>Tavrin does not answer: %1</source>
        <translation>Tavrin antwortet nicht: %1</translation>
    </message>
    <message>
        <source>unknown failure</source>
        <translation>unbekannter Fehler</translation>
    </message>
    <message>
        <source>this address is not encrypted; use an https:// address.</source>
        <translation>diese Adresse ist nicht verschlüsselt; verwenden Sie eine https://-Adresse.</translation>
    </message>
    <message>
        <source>Sign-in failed.</source>
        <translation>Anmeldung fehlgeschlagen.</translation>
    </message>
    <message>
        <source>the server sent no information about itself.</source>
        <translation>der Server hat keine Angaben über sich gesendet.</translation>
    </message>
    <message numerus="yes">
        <source>Tavrin answers too slowly: the test&apos;s hits were not all there within %n s. Try again later.</source>
        <translation>
            <numerusform>Tavrin antwortet zu langsam: Die Hits des Tests waren nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
            <numerusform>Tavrin antwortet zu langsam: Die Hits des Tests waren nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Tavrin answers too slowly: the report or file was not all there within %n s. Try again later.</source>
        <translation>
            <numerusform>Tavrin antwortet zu langsam: Der Bericht oder die Datei war nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
            <numerusform>Tavrin antwortet zu langsam: Der Bericht oder die Datei war nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Tavrin answers too slowly: the list was not all there within %n s. Try again later.</source>
        <translation>
            <numerusform>Tavrin antwortet zu langsam: Die Liste war nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
            <numerusform>Tavrin antwortet zu langsam: Die Liste war nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Tavrin answers too slowly: the answer was not all there within %n s. Try again later.</source>
        <translation>
            <numerusform>Tavrin antwortet zu langsam: Die Antwort war nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
            <numerusform>Tavrin antwortet zu langsam: Die Antwort war nicht innerhalb von %n s vollständig da. Versuchen Sie es später erneut.</numerusform>
        </translation>
    </message>
    <message>
        <source>The answer from Tavrin was refused: there is not enough memory to read it. Close other windows or programs and try again.</source>
        <translation>Die Antwort von Tavrin wurde abgewiesen: Der Speicher reicht nicht, um sie zu lesen. Schließen Sie andere Fenster oder Programme und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>the server refused the connection. Check the address, or try again later.</source>
        <translation>Der Server hat die Verbindung abgelehnt. Prüfen Sie die Adresse oder versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>the connection was cut. Try again.</source>
        <translation>Die Verbindung wurde unterbrochen. Versuchen Sie es erneut.</translation>
    </message>
    <message numerus="yes">
        <source>no answer within %n s. Try again later.</source>
        <translation>
            <numerusform>Keine Antwort innerhalb von %n s. Versuchen Sie es später erneut.</numerusform>
            <numerusform>Keine Antwort innerhalb von %n s. Versuchen Sie es später erneut.</numerusform>
        </translation>
    </message>
    <message>
        <source>the server&apos;s name was not found. Check the address.</source>
        <translation>Der Name des Servers wurde nicht gefunden. Prüfen Sie die Adresse.</translation>
    </message>
    <message numerus="yes">
        <source>Tavrin answers too slowly: less than %n bytes a second arrived. Try again later.</source>
        <translation>
            <numerusform>Tavrin antwortet zu langsam: Es kam weniger als %n Byte pro Sekunde an. Versuchen Sie es später erneut.</numerusform>
            <numerusform>Tavrin antwortet zu langsam: Es kamen weniger als %n Bytes pro Sekunde an. Versuchen Sie es später erneut.</numerusform>
        </translation>
    </message>
    <message>
        <source>Tavrin&apos;s certificate is not trusted, so nothing was sent. Check the address; if it is right, ask your administrator.</source>
        <translation>Dem Zertifikat von Tavrin wird nicht vertraut, daher wurde nichts gesendet. Prüfen Sie die Adresse; stimmt sie, fragen Sie Ihren Administrator.</translation>
    </message>
    <message>
        <source>The answer from Tavrin was refused: it is larger than %1. Tell your administrator.</source>
        <translation>Die Antwort von Tavrin wurde abgewiesen: Sie ist größer als %1. Sagen Sie es Ihrem Administrator.</translation>
    </message>
    <message numerus="yes">
        <source>The answer from Tavrin was refused: it is too large (%n rows in too few bytes). Tell your administrator.</source>
        <translation>
            <numerusform>Die Antwort von Tavrin wurde abgewiesen: Sie ist zu groß (%n Zeile in zu wenigen Bytes). Sagen Sie es Ihrem Administrator.</numerusform>
            <numerusform>Die Antwort von Tavrin wurde abgewiesen: Sie ist zu groß (%n Zeilen in zu wenigen Bytes). Sagen Sie es Ihrem Administrator.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The answer from Tavrin was refused: it holds more than the %n rows asked for. Tell your administrator.</source>
        <translation>
            <numerusform>Die Antwort von Tavrin wurde abgewiesen: Sie enthält mehr als die angefragte %n Zeile. Sagen Sie es Ihrem Administrator.</numerusform>
            <numerusform>Die Antwort von Tavrin wurde abgewiesen: Sie enthält mehr als die angefragten %n Zeilen. Sagen Sie es Ihrem Administrator.</numerusform>
        </translation>
    </message>
    <message>
        <source>The answer from Tavrin was refused: its compression is damaged. Try again; if it recurs, tell your administrator.</source>
        <translation>Die Antwort von Tavrin wurde abgewiesen: Ihre Kompression ist beschädigt. Versuchen Sie es erneut; kommt es wieder vor, sagen Sie es Ihrem Administrator.</translation>
    </message>
    <message>
        <source>The answer from Tavrin was refused: it cannot be read. Tell your administrator.</source>
        <translation>Die Antwort von Tavrin wurde abgewiesen: Sie ist nicht lesbar. Sagen Sie es Ihrem Administrator.</translation>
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
        <translation>%1: %2 von %3 bis %4 UTC, Maximum %5 dB</translation>
    </message>
    <message>
        <source>, zoomed in</source>
        <translation>, vergrößert</translation>
    </message>
    <message>
        <source>Amplitude, dB</source>
        <translation>Amplitude, dB</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Kanal</translation>
    </message>
    <message>
        <source>Hits/dB</source>
        <translation>Hits/dB</translation>
    </message>
    <message>
        <source>Hits</source>
        <translation>Hits</translation>
    </message>
    <message>
        <source>Marks</source>
        <translation>Markierungen</translation>
    </message>
    <message>
        <source>Hits per %1</source>
        <translation>Hits je %1</translation>
    </message>
    <message numerus="yes">
        <source>%n hit(s)</source>
        <translation>
            <numerusform>%n Hit</numerusform>
            <numerusform>%n Hits</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TMarkJournal</name>
    <message>
        <source>The journal of marks not yet sent (%1) %2, and it could not be copied aside. New marks cannot be kept while Tavrin is away; move the file elsewhere and start Corvane again.</source>
        <translation>Das Journal noch nicht gesendeter Markierungen (%1) %2 und konnte nicht beiseitekopiert werden. Neue Markierungen können nicht aufbewahrt werden, solange Tavrin fehlt; verschieben Sie die Datei und starten Sie Corvane neu.</translation>
    </message>
    <message>
        <source>The journal of marks not yet sent (%1) %2. It was kept as %3; the marks that could be read will be sent.</source>
        <translation>Das Journal noch nicht gesendeter Markierungen (%1) %2. Es wurde als %3 aufbewahrt; die lesbaren Markierungen werden gesendet.</translation>
    </message>
    <message>
        <source>The journal of marks not yet sent (%1) cannot be read: %2. New marks cannot be kept while Tavrin is away; check the file&apos;s permissions.</source>
        <translation>Das Journal noch nicht gesendeter Markierungen (%1) ist nicht lesbar: %2. Neue Markierungen können nicht aufbewahrt werden, solange Tavrin fehlt; prüfen Sie die Rechte der Datei.</translation>
    </message>
    <message>
        <source>is damaged</source>
        <translation>ist beschädigt</translation>
    </message>
    <message>
        <source>has a damaged entry</source>
        <translation>hat einen beschädigten Eintrag</translation>
    </message>
    <message numerus="yes">
        <source>has %n damaged entries</source>
        <translation>
            <numerusform>hat %n beschädigten Eintrag</numerusform>
            <numerusform>hat %n beschädigte Einträge</numerusform>
        </translation>
    </message>
    <message>
        <source>The mark cannot be kept: the journal %1 cannot be written (%2). Free some disk space or check the folder&apos;s permissions.</source>
        <translation>Die Markierung kann nicht aufbewahrt werden: Das Journal %1 ist nicht schreibbar (%2). Schaffen Sie Platz auf dem Datenträger oder prüfen Sie die Rechte des Ordners.</translation>
    </message>
    <message>
        <source>The journal of marks not yet sent (%1) cannot be read: %2, and it could not be moved aside (%3). New marks cannot be kept while Tavrin is away; move it elsewhere and start Corvane again.</source>
        <translation>Das Journal der noch nicht gesendeten Markierungen (%1) kann nicht gelesen werden: %2, und es konnte nicht beiseitegelegt werden (%3). Neue Markierungen können nicht aufbewahrt werden, solange Tavrin nicht erreichbar ist; verschieben Sie es an einen anderen Ort und starten Sie Corvane neu.</translation>
    </message>
    <message>
        <source>The journal of marks not yet sent (%1) cannot be read: %2. It was moved to %3; new marks are kept in a new journal.</source>
        <translation>Das Journal der noch nicht gesendeten Markierungen (%1) kann nicht gelesen werden: %2. Es wurde nach %3 verschoben; neue Markierungen werden in einem neuen Journal aufbewahrt.</translation>
    </message>
    <message numerus="yes">
        <source>The mark cannot be kept: %n marks already wait for Tavrin. Sign in to the server they are for, or discard marks it refused.</source>
        <translation>
            <numerusform>Die Markierung kann nicht aufbewahrt werden: %n Markierung wartet bereits auf Tavrin. Melden Sie sich an dem Server an, für den sie bestimmt ist, oder verwerfen Sie abgelehnte Markierungen.</numerusform>
            <numerusform>Die Markierung kann nicht aufbewahrt werden: %n Markierungen warten bereits auf Tavrin. Melden Sie sich an dem Server an, für den sie bestimmt sind, oder verwerfen Sie abgelehnte Markierungen.</numerusform>
        </translation>
    </message>
    <message>
        <source>Tavrin has the mark, but the journal %1 could not note so (%2). Free some disk space or check the folder&apos;s permissions; the mark is not sent again.</source>
        <translation>Tavrin hat die Markierung, aber das Journal %1 konnte das nicht vermerken (%2). Geben Sie Speicherplatz frei oder prüfen Sie die Rechte des Ordners; die Markierung wird nicht erneut gesendet.</translation>
    </message>
</context>
<context>
    <name>TProcedure</name>
    <message>
        <source>The default evaluation stays in force: correct the file and load it again.</source>
        <translation>Die Standardbewertung bleibt in Kraft: Korrigieren Sie die Datei und laden Sie sie erneut.</translation>
    </message>
    <message>
        <source>High-amplitude hit</source>
        <translation>Hit hoher Amplitude</translation>
    </message>
    <message>
        <source>Activity during a hold</source>
        <translation>Aktivität während einer Haltephase</translation>
    </message>
    <message>
        <source>One channel concentrated</source>
        <translation>Häufung auf einem Kanal</translation>
    </message>
    <message>
        <source>Rapid increase</source>
        <translation>Schneller Anstieg</translation>
    </message>
    <message>
        <source>Silence</source>
        <translation>Stille</translation>
    </message>
    <message>
        <source>Test stopped</source>
        <translation>Prüfung gestoppt</translation>
    </message>
    <message>
        <source>Rule %1: %2 must be a list of one or more class names, such as [&quot;crack&quot;, &quot;leak&quot;].</source>
        <translation>Regel %1: %2 muss eine Liste aus einem oder mehreren Klassennamen sein, etwa [&quot;crack&quot;, &quot;leak&quot;].</translation>
    </message>
    <message>
        <source>Rule %1: %2 must be a text with at least one letter or digit.</source>
        <translation>Regel %1: %2 muss ein Text mit mindestens einem Buchstaben oder einer Ziffer sein.</translation>
    </message>
    <message>
        <source>Rule %1: %2 must be a whole number from %3 to %4.</source>
        <translation>Regel %1: %2 muss eine ganze Zahl von %3 bis %4 sein.</translation>
    </message>
    <message>
        <source>Rule %1: %2 must be a number above %3 and at most %4.</source>
        <translation>Regel %1: %2 muss eine Zahl über %3 und höchstens %4 sein.</translation>
    </message>
    <message>
        <source>Rule %1: %2 must be a number from %3 to %4.</source>
        <translation>Regel %1: %2 muss eine Zahl von %3 bis %4 sein.</translation>
    </message>
    <message>
        <source>Rule %1 of the list is not an object in braces.</source>
        <translation>Regel %1 der Liste ist kein Objekt in geschweiften Klammern.</translation>
    </message>
    <message>
        <source>Rule %1 of the list has no &quot;id&quot;: give every rule a name of its own.</source>
        <translation>Regel %1 der Liste hat keine &quot;id&quot;: Geben Sie jeder Regel einen eigenen Namen.</translation>
    </message>
    <message>
        <source>Rule %1 appears twice: give every rule an id of its own.</source>
        <translation>Regel %1 kommt zweimal vor: Geben Sie jeder Regel eine eigene id.</translation>
    </message>
    <message>
        <source>Rule %1 has no &quot;kind&quot;; the kinds are: %2.</source>
        <translation>Regel %1 hat keine &quot;kind&quot;; die Arten sind: %2.</translation>
    </message>
    <message>
        <source>Rule %1 has the unknown kind %2; the kinds are: %3.</source>
        <translation>Regel %1 hat die unbekannte Art %2; die Arten sind: %3.</translation>
    </message>
    <message>
        <source>Rule %1 has the unknown level %2; use notice, warning or alarm.</source>
        <translation>Regel %1 hat die unbekannte Alarmstufe %2; verwenden Sie notice, warning oder alarm.</translation>
    </message>
    <message>
        <source>Rule %1 has no &quot;level&quot;.</source>
        <translation>Regel %1 hat kein &quot;level&quot;.</translation>
    </message>
    <message>
        <source>Rule %1: &quot;on&quot; must be true or false.</source>
        <translation>Regel %1: &quot;on&quot; muss true oder false sein.</translation>
    </message>
    <message>
        <source>Rule %1 lacks the setting %2.</source>
        <translation>Der Regel %1 fehlt die Einstellung %2.</translation>
    </message>
    <message>
        <source>Rule %1 has the unknown setting %2; a %3 rule takes: %4.</source>
        <translation>Regel %1 hat die unbekannte Einstellung %2; eine Regel der Art %3 nimmt: %4.</translation>
    </message>
    <message>
        <source>The evaluation file is not valid JSON: %1 at character %2.</source>
        <translation>Die Bewertungsdatei ist kein gültiges JSON: %1 bei Zeichen %2.</translation>
    </message>
    <message>
        <source>The evaluation file must be an object with a list &quot;rules&quot;.</source>
        <translation>Die Bewertungsdatei muss ein Objekt mit einer Liste &quot;rules&quot; sein.</translation>
    </message>
    <message>
        <source>The evaluation file has the unknown setting %1; it takes &quot;version&quot; and &quot;rules&quot;.</source>
        <translation>Die Bewertungsdatei hat die unbekannte Einstellung %1; sie nimmt &quot;version&quot; und &quot;rules&quot;.</translation>
    </message>
    <message>
        <source>Cannot read the evaluation file %1: %2. The default evaluation stays in force.</source>
        <translation>Die Bewertungsdatei %1 ist nicht lesbar: %2. Die Standardbewertung bleibt in Kraft.</translation>
    </message>
    <message>
        <source>Cannot create the folder of %1: check that it may be written.</source>
        <translation>Der Ordner von %1 kann nicht angelegt werden: Prüfen Sie, ob er beschrieben werden darf.</translation>
    </message>
    <message>
        <source>The evaluation was not saved to %1: %2. The file keeps the rules it had; free some space or check the folder, then save again.</source>
        <translation>Die Bewertung wurde nicht unter %1 gespeichert: %2. Die Datei behält ihre bisherigen Regeln; schaffen Sie Platz oder prüfen Sie den Ordner, dann speichern Sie erneut.</translation>
    </message>
    <message>
        <source>Rule %1: %2 must be a list of one or more words with a letter or digit, such as [&quot;hold&quot;, &quot;Haltephase&quot;].</source>
        <translation>Regel %1: %2 muss eine Liste aus einem oder mehreren Wörtern mit einem Buchstaben oder einer Ziffer sein, etwa [&quot;hold&quot;, &quot;Haltephase&quot;].</translation>
    </message>
</context>
<context>
    <name>TRemoteQmsService</name>
    <message>
        <source>the scan&apos;s data is not valid Base64.</source>
        <translation>die Daten des Scans sind kein gültiges Base64.</translation>
    </message>
</context>
<context>
    <name>TRemoteTestService</name>
    <message>
        <source>Tavrin keeps the waveforms when the test stops.</source>
        <translation>Tavrin behält die Wellenformen, wenn die Prüfung stoppt.</translation>
    </message>
</context>
<context>
    <name>TServiceClient</name>
    <message>
        <source>The call was cancelled.</source>
        <translation>Der Aufruf wurde abgebrochen.</translation>
    </message>
    <message>
        <source>The HTTP library could not be started.</source>
        <translation>Die HTTP-Bibliothek konnte nicht gestartet werden.</translation>
    </message>
    <message>
        <source>The request cannot be sent: the header &quot;%1&quot; has a forbidden character.</source>
        <translation>Die Anfrage kann nicht gesendet werden: Der Header „%1“ enthält ein verbotenes Zeichen.</translation>
    </message>
    <message>
        <source>The answer is larger than the limit of %1 bytes.</source>
        <translation>Die Antwort ist größer als die Grenze von %1 Byte.</translation>
    </message>
</context>
<context>
    <name>TTestEvaluator</name>
    <message>
        <source>A %1 hit of %2 dB on channel %3 reached the limit of %4 dB.</source>
        <translation>Ein %1-Hit mit %2 dB auf Kanal %3 hat die Grenze von %4 dB erreicht.</translation>
    </message>
    <message>
        <source>%1 hits reached the limit of %2 dB; the latest: %3, %4 dB on channel %5.</source>
        <translation>%1 Hits haben die Grenze von %2 dB erreicht; der letzte: %3, %4 dB auf Kanal %5.</translation>
    </message>
    <message>
        <source>%1 hits during the hold &quot;%2&quot; after it settled; more than %3 are not allowed.</source>
        <translation>%1 Hits während der Haltephase „%2“ nach der Beruhigungszeit; mehr als %3 sind nicht zulässig.</translation>
    </message>
    <message>
        <source>%1 hits on channel %2 during the hold &quot;%3&quot;; the limit is %4.</source>
        <translation>%1 Hits auf Kanal %2 während der Haltephase „%3“; die Grenze ist %4.</translation>
    </message>
    <message>
        <source>Rapid increase: hold the pressure.</source>
        <translation>Schneller Anstieg: Halten Sie den Druck.</translation>
    </message>
    <message>
        <source>No new hit for %1 minutes: a sensor or the Ekovar may be lost.</source>
        <translation>Seit %1 Minuten kein neuer Hit: Ein Sensor oder das Ekovar ist womöglich ausgefallen.</translation>
    </message>
    <message>
        <source>The test stopped.</source>
        <translation>Die Prüfung wurde gestoppt.</translation>
    </message>
    <message>
        <source>rule removed</source>
        <translation>Regel entfernt</translation>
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
    <message>
        <source>The plot the chart shows</source>
        <translation>Die Darstellung, die das Diagramm zeigt</translation>
    </message>
    <message>
        <source>Whole test</source>
        <translation>Ganze Prüfung</translation>
    </message>
    <message>
        <source>Load every hit of the test for the plots (press again to refresh a running test)</source>
        <translation>Alle Hits der Prüfung für die Darstellungen laden (erneut drücken, um eine laufende Prüfung aufzufrischen)</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Einpassen</translation>
    </message>
    <message>
        <source>Show everything again (double-click or Home on the chart)</source>
        <translation>Wieder alles zeigen (Doppelklick oder Pos1 im Diagramm)</translation>
    </message>
    <message>
        <source>CSV...</source>
        <translation>CSV...</translation>
    </message>
    <message>
        <source>Save the hits as a CSV file</source>
        <translation>Die Hits als CSV-Datei speichern</translation>
    </message>
    <message>
        <source>PNG...</source>
        <translation>PNG...</translation>
    </message>
    <message>
        <source>Save the chart as a PNG picture</source>
        <translation>Das Diagramm als PNG-Bild speichern</translation>
    </message>
    <message>
        <source>SVG...</source>
        <translation>SVG...</translation>
    </message>
    <message>
        <source>Save the chart as an SVG drawing</source>
        <translation>Das Diagramm als SVG-Zeichnung speichern</translation>
    </message>
    <message>
        <source>%1 px</source>
        <translation>%1 px</translation>
    </message>
    <message>
        <source>The width of the PNG and SVG pictures, in pixels (16:9)</source>
        <translation>Breite der PNG- und SVG-Bilder in Pixeln (16:9)</translation>
    </message>
    <message>
        <source>Picture size</source>
        <translation>Bildgröße</translation>
    </message>
    <message>
        <source>%1 as of %2</source>
        <translation>%1, Stand %2</translation>
    </message>
    <message>
        <source>The test is gone.</source>
        <translation>Die Prüfung gibt es nicht mehr.</translation>
    </message>
    <message>
        <source>, live</source>
        <translation>, läuft</translation>
    </message>
    <message>
        <source>Test %1: newest %2 of %3%4</source>
        <translation>Prüfung %1: neueste %2 von %3%4</translation>
    </message>
    <message>
        <source>Test %1: %2%3</source>
        <translation>Prüfung %1: %2%3</translation>
    </message>
    <message>
        <source>Test %1: %2</source>
        <translation>Prüfung %1: %2</translation>
    </message>
    <message>
        <source>Loading every hit of test %1...</source>
        <translation>Alle Hits von Prüfung %1 werden geladen...</translation>
    </message>
    <message>
        <source>Test %1: %2 loaded in %3 s</source>
        <translation>Prüfung %1: %2 in %3 s geladen</translation>
    </message>
    <message>
        <source>the 1 hit</source>
        <translation>der eine Hit</translation>
    </message>
    <message>
        <source>all %1</source>
        <translation>alle %1</translation>
    </message>
    <message>
        <source>Test %1: %2 of %3 loaded (the server&apos;s limit)</source>
        <translation>Prüfung %1: %2 von %3 geladen (Grenze des Servers)</translation>
    </message>
    <message>
        <source>All %1</source>
        <translation>Alle %1</translation>
    </message>
    <message>
        <source>Newest %1</source>
        <translation>Neueste %1</translation>
    </message>
    <message>
        <source>The hit at %1 UTC is older than the hits listed: press Whole test to see it.</source>
        <translation>Der Hit um %1 UTC ist älter als die gelisteten Hits: Drücken Sie „Ganze Prüfung“, um ihn zu sehen.</translation>
    </message>
    <message>
        <source>That hit is older than the newest %1 listed.</source>
        <translation>Dieser Hit ist älter als die neuesten %1 gelisteten.</translation>
    </message>
    <message>
        <source>Save the hits as CSV</source>
        <translation>Hits als CSV speichern</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV-Dateien (*.csv);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Saved %1 to %2</source>
        <translation>%1 gespeichert unter %2</translation>
    </message>
    <message>
        <source>Save the chart as SVG</source>
        <translation>Diagramm als SVG speichern</translation>
    </message>
    <message>
        <source>Save the chart as PNG</source>
        <translation>Diagramm als PNG speichern</translation>
    </message>
    <message>
        <source>SVG drawings (*.svg);;All files (*)</source>
        <translation>SVG-Zeichnungen (*.svg);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>PNG pictures (*.png);;All files (*)</source>
        <translation>PNG-Bilder (*.png);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Test %1</source>
        <translation>Prüfung %1</translation>
    </message>
    <message>
        <source>Saved the chart to %1</source>
        <translation>Diagramm gespeichert unter %1</translation>
    </message>
    <message>
        <source>Test %1%2: %3</source>
        <translation>Prüfung %1%2: %3</translation>
    </message>
    <message numerus="yes">
        <source>%n hit(s)</source>
        <translation>
            <numerusform>%n Hit</numerusform>
            <numerusform>%n Hits</numerusform>
        </translation>
    </message>
    <message>
        <source>Waiting: %1</source>
        <translation>Wartet: %1</translation>
    </message>
</context>
<context>
    <name>TTestsFilter</name>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Running</source>
        <translation>Laufend</translation>
    </message>
    <message>
        <source>Drafts</source>
        <translation>Entwürfe</translation>
    </message>
    <message>
        <source>Approved</source>
        <translation>Freigegeben</translation>
    </message>
</context>
<context>
    <name>TTestsModel</name>
    <message>
        <source>%1 not acknowledged: see the banner or the Watch tab</source>
        <translation>%1 nicht quittiert: siehe Hinweisband oder Registerkarte „Überwachung“</translation>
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
    <message>
        <source>New test</source>
        <translation>Neue Prüfung</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Mark</source>
        <translation>Markierung</translation>
    </message>
    <message>
        <source>Add mark</source>
        <translation>Markierung setzen</translation>
    </message>
    <message>
        <source>Approve report %1 Rev %2</source>
        <translation>Bericht %1 Rev. %2 freigeben</translation>
    </message>
    <message>
        <source>Approve</source>
        <translation>Freigeben</translation>
    </message>
    <message>
        <source>Revise approved report</source>
        <translation>Freigegebenen Bericht überarbeiten</translation>
    </message>
    <message>
        <source>Revise</source>
        <translation>Überarbeiten</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>New test...</source>
        <translation>Neue Prüfung...</translation>
    </message>
    <message>
        <source>Mark...</source>
        <translation>Markierung...</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stoppen</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Bericht</translation>
    </message>
    <message>
        <source>Approve...</source>
        <translation>Freigeben...</translation>
    </message>
    <message>
        <source>Revise...</source>
        <translation>Überarbeiten...</translation>
    </message>
    <message>
        <source>History...</source>
        <translation>Verlauf...</translation>
    </message>
    <message>
        <source>Find: id, Ekovar, title, object, operator or status</source>
        <translation>Suchen: ID, Ekovar, Titel, Objekt, Prüfer oder Status</translation>
    </message>
    <message>
        <source>Export CSV...</source>
        <translation>CSV exportieren...</translation>
    </message>
    <message>
        <source>Save the tests shown as a CSV file</source>
        <translation>Die angezeigten Prüfungen als CSV-Datei speichern</translation>
    </message>
    <message>
        <source>Sign in to see the tests.</source>
        <translation>Melden Sie sich an, um die Prüfungen zu sehen.</translation>
    </message>
    <message>
        <source>%1, read %2</source>
        <translation>%1, gelesen %2</translation>
    </message>
    <message>
        <source>%1 of %2 shown</source>
        <translation>%1 von %2 angezeigt</translation>
    </message>
    <message>
        <source>No tests yet: press &quot;New test...&quot; to start one on your Ekovar.</source>
        <translation>Noch keine Prüfungen: Drücken Sie „Neue Prüfung...“, um eine auf Ihrem Ekovar zu starten.</translation>
    </message>
    <message>
        <source>No test selected.</source>
        <translation>Keine Prüfung gewählt.</translation>
    </message>
    <message>
        <source>Save the tests shown as CSV</source>
        <translation>Angezeigte Prüfungen als CSV speichern</translation>
    </message>
    <message>
        <source>CSV files (*.csv);;All files (*)</source>
        <translation>CSV-Dateien (*.csv);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Saved %1 to %2</source>
        <translation>%1 gespeichert unter %2</translation>
    </message>
    <message numerus="yes">
        <source>%n test(s)</source>
        <translation>
            <numerusform>%n Prüfung</numerusform>
            <numerusform>%n Prüfungen</numerusform>
        </translation>
    </message>
    <message>
        <source>Outside the scope of the laboratory&apos;s certificates</source>
        <translation>Außerhalb des Geltungsbereichs der Laborzertifikate</translation>
    </message>
    <message>
        <source>None of your Ekovars was active in the last day.</source>
        <translation>Keines Ihrer Ekovars war am letzten Tag aktiv.</translation>
    </message>
    <message>
        <source>Ekovar ID</source>
        <translation>Ekovar-ID</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>e.g. Hydrotest of vessel V-101</source>
        <translation>z. B. Druckprobe Behälter V-101</translation>
    </message>
    <message>
        <source>Object</source>
        <translation>Objekt</translation>
    </message>
    <message>
        <source>what is tested: tag, serial number</source>
        <translation>was geprüft wird: Kennzeichen, Seriennummer</translation>
    </message>
    <message>
        <source>Operator</source>
        <translation>Prüfer</translation>
    </message>
    <message>
        <source>who runs the test</source>
        <translation>wer die Prüfung durchführt</translation>
    </message>
    <message>
        <source>Test %1 started.</source>
        <translation>Prüfung %1 gestartet.</translation>
    </message>
    <message>
        <source>Select the running test the mark is for.</source>
        <translation>Wählen Sie die laufende Prüfung, für die die Markierung ist.</translation>
    </message>
    <message>
        <source>Mark for test %1 (Ekovar %2), at %3 UTC</source>
        <translation>Markierung für Prüfung %1 (Ekovar %2), um %3 UTC</translation>
    </message>
    <message>
        <source>Mark %1</source>
        <translation>Markierung %1</translation>
    </message>
    <message>
        <source>e.g. PLB ch1 before, pressure 50 bar</source>
        <translation>z. B. PLB K1 vorher, Druck 50 bar</translation>
    </message>
    <message>
        <source>the mark&apos;s text</source>
        <translation>der Text der Markierung</translation>
    </message>
    <message>
        <source>Stop test %1 on Ekovar %2? Its hits are copied and the key waveforms kept.</source>
        <translation>Prüfung %1 auf Ekovar %2 stoppen? Ihre Hits werden kopiert und die wichtigen Wellenformen behalten.</translation>
    </message>
    <message>
        <source>Test %1 stopped: %2, %3 kept.%4</source>
        <translation>Prüfung %1 gestoppt: %2, %3 behalten.%4</translation>
    </message>
    <message numerus="yes">
        <source>%n hit(s)</source>
        <translation>
            <numerusform>%n Hit</numerusform>
            <numerusform>%n Hits</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n waveform(s)</source>
        <translation>
            <numerusform>%n Wellenform</numerusform>
            <numerusform>%n Wellenformen</numerusform>
        </translation>
    </message>
    <message>
        <source>the report</source>
        <translation>den Bericht</translation>
    </message>
    <message>
        <source>Web pages (*.html);;All files (*)</source>
        <translation>Webseiten (*.html);;Alle Dateien (*)</translation>
    </message>
    <message>
        <source>Performed under (lab certificates valid on %1)</source>
        <translation>Durchgeführt unter (Laborzertifikate gültig am %1)</translation>
    </message>
    <message>
        <source>Conclusion</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>printed in the report: the result and what follows from it</source>
        <translation>wird im Bericht gedruckt: das Ergebnis und was daraus folgt</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Hinweis</translation>
    </message>
    <message>
        <source>optional: anything the reader of the report should know</source>
        <translation>optional: was der Leser des Berichts wissen sollte</translation>
    </message>
    <message>
        <source>Approve the report of test %1? After approval it does not change; a correction needs a new revision with a reason.</source>
        <translation>Den Bericht von Prüfung %1 freigeben? Nach der Freigabe ändert er sich nicht mehr; eine Korrektur braucht eine neue Revision mit Begründung.</translation>
    </message>
    <message>
        <source>Not approved yet: press Approve when ready, or Cancel.</source>
        <translation>Noch nicht freigegeben: Drücken Sie „Freigeben“, wenn Sie so weit sind, oder „Abbrechen“.</translation>
    </message>
    <message>
        <source>Report %1 Rev %2 approved. Open it?</source>
        <translation>Bericht %1 Rev. %2 freigegeben. Öffnen?</translation>
    </message>
    <message>
        <source>Why is report %1 Rev %2 revised?</source>
        <translation>Warum wird Bericht %1 Rev. %2 überarbeitet?</translation>
    </message>
    <message>
        <source>kept in the record and printed in the next revision</source>
        <translation>wird aufbewahrt und in der nächsten Revision gedruckt</translation>
    </message>
    <message>
        <source>Take back the approval of %1 Rev %2? It stays in the record; the report becomes a draft of Rev %3.</source>
        <translation>Die Freigabe von %1 Rev. %2 zurücknehmen? Sie bleibt aufgezeichnet; der Bericht wird ein Entwurf von Rev. %3.</translation>
    </message>
    <message>
        <source>Not revised: press Revise when ready, or Cancel.</source>
        <translation>Nicht überarbeitet: Drücken Sie „Überarbeiten“, wenn Sie so weit sind, oder „Abbrechen“.</translation>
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
    <message>
        <source>Add user</source>
        <translation>Benutzer hinzufügen</translation>
    </message>
    <message>
        <source>Edit user %1</source>
        <translation>Benutzer %1 bearbeiten</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Reset password of %1</source>
        <translation>Passwort von %1 zurücksetzen</translation>
    </message>
    <message>
        <source>Set password</source>
        <translation>Passwort setzen</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>ja</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Hinzufügen...</translation>
    </message>
    <message>
        <source>Edit...</source>
        <translation>Bearbeiten...</translation>
    </message>
    <message>
        <source>Reset password...</source>
        <translation>Passwort zurücksetzen...</translation>
    </message>
    <message>
        <source>Disa&amp;ble</source>
        <translation>Sp&amp;erren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Edit the selected user (Enter)</source>
        <translation>Gewählten Benutzer bearbeiten (Eingabe)</translation>
    </message>
    <message>
        <source>Ena&amp;ble</source>
        <translation>Entsp&amp;erren</translation>
    </message>
    <message>
        <source>disabled</source>
        <translation>gesperrt</translation>
    </message>
    <message>
        <source>active</source>
        <translation>aktiv</translation>
    </message>
    <message>
        <source>built in</source>
        <translation>eingebaut</translation>
    </message>
    <message>
        <source>own</source>
        <translation>eigene</translation>
    </message>
    <message>
        <source>User name (to sign in)</source>
        <translation>Benutzername (zur Anmeldung)</translation>
    </message>
    <message>
        <source>no spaces, e.g. jsmith</source>
        <translation>ohne Leerzeichen, z. B. jschmidt</translation>
    </message>
    <message>
        <source>Full name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>as printed on reports, e.g. John Smith</source>
        <translation>wie auf Berichten gedruckt, z. B. Jana Schmidt</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>Rolle</translation>
    </message>
    <message>
        <source>Ekovars</source>
        <translation>Ekovars</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>at least %1 characters; tell it to the user</source>
        <translation>mindestens %1 Zeichen; teilen Sie es dem Benutzer mit</translation>
    </message>
    <message>
        <source>The password and its repeat differ.</source>
        <translation>Passwort und Wiederholung stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Ekovars: tick at least one (or all of the company).</source>
        <translation>Ekovars: Haken Sie mindestens eines an (oder alle der Firma).</translation>
    </message>
    <message>
        <source>Ekovar %1 belongs to %2, not to %3.</source>
        <translation>Ekovar %1 gehört zu %2, nicht zu %3.</translation>
    </message>
    <message>
        <source>Role: the roles could not be read; press Cancel and try again later.</source>
        <translation>Rolle: Die Rollen konnten nicht gelesen werden; drücken Sie Abbrechen und versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>at least %1 characters; tell it to %2</source>
        <translation>mindestens %1 Zeichen; teilen Sie es %2 mit</translation>
    </message>
    <message>
        <source>The temporary password of %1 is set. Tell it to the user: at their next sign-in Corvane asks them to choose their own.</source>
        <translation>Das vorläufige Passwort von %1 ist gesetzt. Teilen Sie es dem Benutzer mit: Bei der nächsten Anmeldung fragt Corvane nach einem eigenen.</translation>
    </message>
    <message>
        <source>Disable %1? They cannot sign in until enabled again; an open session ends with their next action.</source>
        <translation>%1 sperren? Eine Anmeldung ist erst nach dem Entsperren wieder möglich; eine offene Sitzung endet mit der nächsten Aktion.</translation>
    </message>
    <message>
        <source>You cannot delete your own account: ask another user who manages users.</source>
        <translation>Sie können Ihr eigenes Konto nicht löschen: Bitten Sie einen anderen Benutzer, der Benutzer verwaltet.</translation>
    </message>
    <message>
        <source>Delete user %1? Approvals they made keep their name. To stop them signing in for a while, Disable is enough.</source>
        <translation>Benutzer %1 löschen? Seine Freigaben behalten seinen Namen. Um die Anmeldung eine Zeit lang zu verhindern, genügt Sperren.</translation>
    </message>
    <message numerus="yes">
        <source>%n user(s)</source>
        <translation>
            <numerusform>%n Benutzer</numerusform>
            <numerusform>%n Benutzer</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n role(s)</source>
        <translation>
            <numerusform>%n Rolle</numerusform>
            <numerusform>%n Rollen</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TWatchPage</name>
    <message>
        <source>Evaluation...</source>
        <translation>Bewertung...</translation>
    </message>
    <message>
        <source>Show and edit the rules that running tests are evaluated by</source>
        <translation>Die Regeln zeigen und bearbeiten, nach denen laufende Prüfungen bewertet werden</translation>
    </message>
    <message>
        <source>Show beside</source>
        <translation>Daneben zeigen</translation>
    </message>
    <message>
        <source>Follow the selected test in a second view beside the first</source>
        <translation>Die gewählte Prüfung in einer zweiten Ansicht neben der ersten verfolgen</translation>
    </message>
    <message>
        <source>Close beside</source>
        <translation>Daneben schließen</translation>
    </message>
    <message>
        <source>Close the second view</source>
        <translation>Die zweite Ansicht schließen</translation>
    </message>
    <message>
        <source>Alarm log...</source>
        <translation>Alarmprotokoll...</translation>
    </message>
    <message>
        <source>Save the alarms of the selected test, with who acknowledged them, as CSV</source>
        <translation>Die Alarme der gewählten Prüfung samt Quittierung als CSV speichern</translation>
    </message>
    <message>
        <source>Summary</source>
        <translation>Übersicht</translation>
    </message>
    <message>
        <source>Show the evaluation of the test on the left: per hold and load step</source>
        <translation>Die Bewertung der linken Prüfung zeigen: je Haltephase und Laststufe</translation>
    </message>
    <message>
        <source>Watch running tests</source>
        <translation>Laufende Prüfungen überwachen</translation>
    </message>
    <message>
        <source>Read every hit of the running tests and evaluate them; off: no alarms on this computer</source>
        <translation>Alle Hits der laufenden Prüfungen lesen und bewerten; aus: keine Alarme auf diesem Computer</translation>
    </message>
    <message>
        <source>Sound with alarms</source>
        <translation>Ton bei Alarmen</translation>
    </message>
    <message>
        <source>Running tests</source>
        <translation>Laufende Prüfungen</translation>
    </message>
    <message>
        <source>Evaluation summary</source>
        <translation>Bewertungsübersicht</translation>
    </message>
    <message>
        <source>Summary CSV...</source>
        <translation>Übersicht als CSV...</translation>
    </message>
    <message>
        <source>Summary HTML...</source>
        <translation>Übersicht als HTML...</translation>
    </message>
    <message>
        <source>Save the summary as a page to print or attach to the report</source>
        <translation>Die Übersicht als Seite zum Drucken oder Anhängen an den Bericht speichern</translation>
    </message>
    <message>
        <source>Click a test on the board to follow it here.</source>
        <translation>Klicken Sie oben in der Liste auf eine Prüfung, um sie hier zu verfolgen.</translation>
    </message>
    <message>
        <source>Follow a test on the left, with watching on, to see its summary.</source>
        <translation>Verfolgen Sie links eine Prüfung bei eingeschalteter Überwachung, um ihre Übersicht zu sehen.</translation>
    </message>
    <message>
        <source>Reading every hit of the test...</source>
        <translation>Alle Hits der Prüfung werden gelesen...</translation>
    </message>
    <message>
        <source>Test %1 &quot;%2&quot;</source>
        <translation>Prüfung %1 „%2“</translation>
    </message>
    <message>
        <source>Save the evaluation summary</source>
        <translation>Bewertungsübersicht speichern</translation>
    </message>
    <message>
        <source>Web pages (*.html)</source>
        <translation>Webseiten (*.html)</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Saved the evaluation summary of test %1 to %2</source>
        <translation>Bewertungsübersicht von Prüfung %1 gespeichert unter %2</translation>
    </message>
    <message>
        <source>%1 ago</source>
        <translation>vor %1</translation>
    </message>
    <message>
        <source>%1 in the last minute</source>
        <translation>%1 in der letzten Minute</translation>
    </message>
    <message>
        <source>reading...</source>
        <translation>wird gelesen...</translation>
    </message>
    <message>
        <source>Watching is off: tick &quot;Watch running tests&quot; to evaluate them.</source>
        <translation>Die Überwachung ist aus: Haken Sie „Laufende Prüfungen überwachen“ an, um sie zu bewerten.</translation>
    </message>
    <message>
        <source>No test is running.</source>
        <translation>Keine Prüfung läuft.</translation>
    </message>
    <message numerus="yes">
        <source>%n hit(s)</source>
        <translation>
            <numerusform>%n Hit</numerusform>
            <numerusform>%n Hits</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n running test(s)</source>
        <translation>
            <numerusform>%n laufende Prüfung</numerusform>
            <numerusform>%n laufende Prüfungen</numerusform>
        </translation>
    </message>
    <message>
        <source>Click the test to show beside the one on the left.</source>
        <translation>Klicken Sie auf die Prüfung, die neben der linken gezeigt werden soll.</translation>
    </message>
</context>
<context>
    <name>TWatcher</name>
    <message>
        <source>The read failed without a message.</source>
        <translation>Das Lesen ist ohne Meldung fehlgeschlagen.</translation>
    </message>
</context>
<context>
    <name>TempFiles</name>
    <message>
        <source>Cannot create the temporary folder %1.</source>
        <translation>Der temporäre Ordner %1 kann nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Cannot open the temporary folder %1: %2</source>
        <translation>Der temporäre Ordner %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>Cannot create the folder %1: %2</source>
        <translation>Der Ordner %1 kann nicht angelegt werden: %2</translation>
    </message>
    <message>
        <source>The temporary folder %1 is a link; Corvane does not write through it.</source>
        <translation>Der temporäre Ordner %1 ist ein Link; Corvane schreibt nicht durch ihn hindurch.</translation>
    </message>
    <message>
        <source>Cannot open the folder %1: %2</source>
        <translation>Der Ordner %1 kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>The temporary folder %1 belongs to another user; Corvane does not write into it.</source>
        <translation>Der temporäre Ordner %1 gehört einem anderen Benutzer; Corvane schreibt nicht hinein.</translation>
    </message>
    <message>
        <source>Cannot make the folder %1 private: %2</source>
        <translation>Der Ordner %1 kann nicht privat gemacht werden: %2</translation>
    </message>
    <message>
        <source>Not a plain file name: %1</source>
        <translation>Kein einfacher Dateiname: %1</translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>TestStatus</name>
    <message>
        <source>approved (Rev %1)</source>
        <translation>freigegeben (Rev. %1)</translation>
    </message>
    <message>
        <source>RUNNING</source>
        <translation>LÄUFT</translation>
    </message>
    <message>
        <source>RUNNING - no hits yet</source>
        <translation>LÄUFT - noch keine Hits</translation>
    </message>
    <message>
        <source>stopped - draft Rev %1</source>
        <translation>gestoppt - Entwurf Rev. %1</translation>
    </message>
    <message>
        <source>stopped - draft</source>
        <translation>gestoppt - Entwurf</translation>
    </message>
    <message>
        <source>no hits from Ekovar %1 yet: check the sensor signal (or the microphone if the Ekovar listens to one)</source>
        <translation>noch keine Hits von Ekovar %1: Prüfen Sie das Sensorsignal (oder das Mikrofon, wenn das Ekovar eines abhört)</translation>
    </message>
    <message>
        <source>no AE hits were recorded: Ekovar %1 heard nothing during this test</source>
        <translation>keine SE-Hits aufgezeichnet: Ekovar %1 hat während dieser Prüfung nichts gehört</translation>
    </message>
</context>
<context>
    <name>TfrmCorvane</name>
    <message>
        <source>Pages</source>
        <translation>Seiten</translation>
    </message>
    <message>
        <source>The window&apos;s language, used from the next start</source>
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
    <message>
        <source>Sign in to Tavrin</source>
        <translation>Bei Tavrin anmelden</translation>
    </message>
    <message>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>Your password is temporary: choose your own</source>
        <translation>Ihr Passwort ist vorläufig: Wählen Sie ein eigenes</translation>
    </message>
    <message>
        <source>Set password</source>
        <translation>Passwort setzen</translation>
    </message>
    <message>
        <source>Change my password</source>
        <translation>Mein Passwort ändern</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Ändern</translation>
    </message>
    <message>
        <source>Tests</source>
        <translation>Prüfungen</translation>
    </message>
    <message>
        <source>Watch</source>
        <translation>Überwachung</translation>
    </message>
    <message>
        <source>Certificates</source>
        <translation>Zertifikate</translation>
    </message>
    <message>
        <source>Users</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>Roles</source>
        <translation>Rollen</translation>
    </message>
    <message>
        <source>Change password...</source>
        <translation>Passwort ändern...</translation>
    </message>
    <message>
        <source>&amp;Sign in...</source>
        <translation>&amp;Anmelden...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Stop waiting for this answer (Esc)</source>
        <translation>Nicht länger auf diese Antwort warten (Esc)</translation>
    </message>
    <message>
        <source>all companies</source>
        <translation>alle Firmen</translation>
    </message>
    <message>
        <source>reading...</source>
        <translation>wird gelesen...</translation>
    </message>
    <message>
        <source>&amp;Sign out</source>
        <translation>&amp;Abmelden</translation>
    </message>
    <message>
        <source>Not signed in</source>
        <translation>Nicht angemeldet</translation>
    </message>
    <message>
        <source>Test %1</source>
        <translation>Prüfung %1</translation>
    </message>
    <message>
        <source>Waiting for Tavrin…</source>
        <translation>Warten auf Tavrin…</translation>
    </message>
    <message>
        <source> %1 received</source>
        <translation> %1 empfangen</translation>
    </message>
    <message>
        <source> Esc cancels.</source>
        <translation> Esc bricht ab.</translation>
    </message>
    <message>
        <source>Cancelled: nothing was changed.</source>
        <translation>Abgebrochen: Nichts wurde geändert.</translation>
    </message>
    <message>
        <source>Update Corvane: </source>
        <translation>Aktualisieren Sie Corvane: </translation>
    </message>
    <message>
        <source>The operation failed without a message.</source>
        <translation>Der Vorgang ist ohne Meldung fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The session has ended. Sign in again.</source>
        <translation>Die Sitzung ist beendet. Melden Sie sich erneut an.</translation>
    </message>
    <message>
        <source>The session has ended: press Cancel and sign in again (what you typed is lost only then).</source>
        <translation>Die Sitzung ist beendet: Drücken Sie Abbrechen und melden Sie sich erneut an (erst dann geht das Eingegebene verloren).</translation>
    </message>
    <message>
        <source>Your role may not do this.</source>
        <translation>Ihre Rolle darf das nicht.</translation>
    </message>
    <message>
        <source>Tavrin cannot be reached: the mark for test %1 is kept and will be sent when Tavrin answers.</source>
        <translation>Tavrin ist nicht erreichbar: Die Markierung für Prüfung %1 wird aufbewahrt und gesendet, sobald Tavrin antwortet.</translation>
    </message>
    <message>
        <source>%1 sent to Tavrin.</source>
        <translation>%1 an Tavrin gesendet.</translation>
    </message>
    <message>
        <source>Marks waiting for Tavrin are not sent yet: %1 Corvane tries again in %2 s.</source>
        <translation>Auf Tavrin wartende Markierungen sind noch nicht gesendet: %1 Corvane versucht es in %2 s erneut.</translation>
    </message>
    <message>
        <source>Test %1, %2 UTC, &quot;%3&quot;: %4</source>
        <translation>Prüfung %1, %2 UTC, „%3“: %4</translation>
    </message>
    <message>
        <source>a mark</source>
        <translation>eine Markierung</translation>
    </message>
    <message>
        <source>%1 marks</source>
        <translation>%1 Markierungen</translation>
    </message>
    <message>
        <source>Connection</source>
        <translation>Verbindung</translation>
    </message>
    <message>
        <source>Trying again now…</source>
        <translation>Neuer Versuch läuft…</translation>
    </message>
    <message>
        <source>Retrying in %1 s.</source>
        <translation>Neuer Versuch in %1 s.</translation>
    </message>
    <message>
        <source>No answer from Tavrin since %1. %2</source>
        <translation>Keine Antwort von Tavrin seit %1. %2</translation>
    </message>
    <message>
        <source>Back online after %1 s.</source>
        <translation>Nach %1 s wieder verbunden.</translation>
    </message>
    <message>
        <source>Tavrin address</source>
        <translation>Tavrin-Adresse</translation>
    </message>
    <message>
        <source>from your email: https://tavrin.lab.example/&lt;company id&gt;/lab</source>
        <translation>aus Ihrer E-Mail: https://tavrin.lab.example/&lt;Firmen-ID&gt;/lab</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Benutzer</translation>
    </message>
    <message>
        <source>your Tavrin user name</source>
        <translation>Ihr Benutzername bei Tavrin</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source> This address is probably not a Tavrin server: check it in your email.</source>
        <translation> Diese Adresse ist wohl kein Tavrin-Server: Prüfen Sie sie in Ihrer E-Mail.</translation>
    </message>
    <message>
        <source>Wrong user name or password.</source>
        <translation>Falscher Benutzername oder falsches Passwort.</translation>
    </message>
    <message>
        <source>Tavrin (version unknown)</source>
        <translation>Tavrin (Version unbekannt)</translation>
    </message>
    <message>
        <source>%1 answers, but this Corvane %2 needs Tavrin %3 or newer. Tests, reports and certificates work; Users and Roles appear after Tavrin is updated.</source>
        <translation>%1 antwortet, aber dieses Corvane %2 braucht Tavrin %3 oder neuer. Prüfungen, Berichte und Zertifikate funktionieren; Benutzer und Rollen erscheinen nach dem Update von Tavrin.</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Passwort</translation>
    </message>
    <message>
        <source>at least %1 characters; only you know it</source>
        <translation>mindestens %1 Zeichen; nur Sie kennen es</translation>
    </message>
    <message>
        <source>The password and its repeat differ.</source>
        <translation>Passwort und Wiederholung stimmen nicht überein.</translation>
    </message>
    <message>
        <source>Choose a password other than the temporary one.</source>
        <translation>Wählen Sie ein anderes als das vorläufige Passwort.</translation>
    </message>
    <message>
        <source>The password stays temporary: Tavrin lets you do nothing else until you choose your own. Sign in again when ready.</source>
        <translation>Das Passwort bleibt vorläufig: Tavrin erlaubt nichts anderes, bis Sie ein eigenes wählen. Melden Sie sich erneut an, wenn Sie so weit sind.</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Aktuelles Passwort</translation>
    </message>
    <message>
        <source>at least %1 characters</source>
        <translation>mindestens %1 Zeichen</translation>
    </message>
    <message>
        <source>The new password and its repeat differ.</source>
        <translation>Neues Passwort und Wiederholung stimmen nicht überein.</translation>
    </message>
    <message>
        <source>The new password is the same as the current one.</source>
        <translation>Das neue Passwort ist dasselbe wie das aktuelle.</translation>
    </message>
    <message>
        <source>Your password is changed. Use it the next time you sign in.</source>
        <translation>Ihr Passwort ist geändert. Verwenden Sie es bei der nächsten Anmeldung.</translation>
    </message>
    <message>
        <source>Test %1 could not be read: %2 It is read again with the list.</source>
        <translation>Prüfung %1 konnte nicht gelesen werden: %2 Sie wird mit der Liste erneut gelesen.</translation>
    </message>
    <message>
        <source>The alarm log could not be written: %1</source>
        <translation>Das Alarmprotokoll konnte nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>The acknowledgement could not be written: %1</source>
        <translation>Die Quittierung konnte nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>Alarm of test %1 acknowledged by %2 at %3 UTC.</source>
        <translation>Alarm von Prüfung %1 quittiert von %2 um %3 UTC.</translation>
    </message>
    <message>
        <source>Evaluation saved: %1 of %2 rules on.</source>
        <translation>Bewertung gespeichert: %1 von %2 Regeln aktiv.</translation>
    </message>
    <message>
        <source>Save the alarm log</source>
        <translation>Alarmprotokoll speichern</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
    <message>
        <source>Saved the alarm log of test %1 to %2</source>
        <translation>Alarmprotokoll von Prüfung %1 gespeichert unter %2</translation>
    </message>
    <message numerus="yes">
        <source>%n waiting mark(s)</source>
        <translation>
            <numerusform>%n wartende Markierung</numerusform>
            <numerusform>%n wartende Markierungen</numerusform>
        </translation>
    </message>
    <message>
        <source>The acknowledgement of the alarm of test %1 by %2 was not saved: %3 The alarm stays open; acknowledge it again once this is put right.</source>
        <translation>Die Quittierung des Alarms von Prüfung %1 durch %2 wurde nicht gespeichert: %3 Der Alarm bleibt offen; quittieren Sie ihn erneut, sobald dies behoben ist.</translation>
    </message>
    <message>
        <source>Tavrin refused %1 given while it could not be reached:
%2
The texts stay in %3. Copy, retry or discard them through &quot;%4&quot; on the status bar.</source>
        <translation>Tavrin hat %1 abgelehnt, gesetzt während es nicht erreichbar war:
%2
Die Texte bleiben in %3. Kopieren, erneut senden oder verwerfen Sie sie über „%4“ in der Statusleiste.</translation>
    </message>
    <message>
        <source>Marks given while Tavrin could not be reached, or that it refused</source>
        <translation>Markierungen, die gesetzt wurden, während Tavrin nicht erreichbar war, oder die es abgelehnt hat</translation>
    </message>
    <message numerus="yes">
        <source>%n mark(s) waiting for Tavrin</source>
        <translation>
            <numerusform>%n Markierung wartet auf Tavrin</numerusform>
            <numerusform>%n Markierungen warten auf Tavrin</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n mark(s) not sent</source>
        <translation>
            <numerusform>%n Markierung nicht gesendet</numerusform>
            <numerusform>%n Markierungen nicht gesendet</numerusform>
        </translation>
    </message>
    <message>
        <source>Test %1, %2 UTC: %3 (waiting)</source>
        <translation>Prüfung %1, %2 UTC: %3 (wartet)</translation>
    </message>
    <message>
        <source>Test %1, %2 UTC: %3 (not sent)</source>
        <translation>Prüfung %1, %2 UTC: %3 (nicht gesendet)</translation>
    </message>
    <message>
        <source>Copy the text</source>
        <translation>Text kopieren</translation>
    </message>
    <message>
        <source>Send again</source>
        <translation>Erneut senden</translation>
    </message>
    <message>
        <source>Discard the mark &quot;%1&quot;? Tavrin may have it already; Corvane will not look for it again.</source>
        <translation>Die Markierung „%1“ verwerfen? Tavrin hat sie vielleicht schon; Corvane sucht nicht mehr danach.</translation>
    </message>
    <message>
        <source>Discard the mark &quot;%1&quot;? It will not reach Tavrin.</source>
        <translation>Die Markierung „%1“ verwerfen? Sie erreicht Tavrin dann nicht.</translation>
    </message>
    <message>
        <source>Discard...</source>
        <translation>Verwerfen...</translation>
    </message>
    <message>
        <source>%1 for %2</source>
        <translation>%1 für %2</translation>
    </message>
    <message numerus="yes">
        <source>%n mark(s)</source>
        <translation>
            <numerusform>%n Markierung</numerusform>
            <numerusform>%n Markierungen</numerusform>
        </translation>
    </message>
    <message>
        <source>Marks still wait for Tavrin: %1. They are sent at the next sign-in to that server.</source>
        <translation>Markierungen warten noch auf Tavrin: %1. Sie werden bei der nächsten Anmeldung an diesem Server gesendet.</translation>
    </message>
    <message>
        <source>Alarms</source>
        <translation>Alarme</translation>
    </message>
    <message>
        <source>%1 acknowledged by %2 at %3 UTC.</source>
        <translation>%1 quittiert von %2 um %3 UTC.</translation>
    </message>
    <message numerus="yes">
        <source>%n alarm(s)</source>
        <translation>
            <numerusform>%n Alarm</numerusform>
            <numerusform>%n Alarme</numerusform>
        </translation>
    </message>
    <message>
        <source>Only a role that may run tests can acknowledge alarms; %1 may not.</source>
        <translation>Nur eine Rolle, die Prüfungen fahren darf, kann Alarme quittieren; %1 darf es nicht.</translation>
    </message>
    <message>
        <source>The shelving could not be written: %1</source>
        <translation>Das Zurückstellen konnte nicht geschrieben werden: %1</translation>
    </message>
    <message>
        <source>mark %1</source>
        <translation>Markierung %1</translation>
    </message>
</context>
<context>
    <name>WholeFile</name>
    <message>
        <source>the disk is full</source>
        <translation>der Datenträger ist voll</translation>
    </message>
    <message>
        <source>the disk quota is used up</source>
        <translation>das Speicherkontingent ist aufgebraucht</translation>
    </message>
    <message>
        <source>the file would be larger than this system allows</source>
        <translation>die Datei wäre größer, als dieses System erlaubt</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>Zugriff verweigert</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>der Datenträger ist schreibgeschützt</translation>
    </message>
    <message>
        <source>the disk reported an input/output error</source>
        <translation>der Datenträger meldete einen Ein-/Ausgabefehler</translation>
    </message>
    <message>
        <source>it is a link to a folder, not a file</source>
        <translation>es ist eine Verknüpfung auf einen Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is a folder, not a file</source>
        <translation>es ist ein Ordner, keine Datei</translation>
    </message>
    <message>
        <source>it is a link to a named pipe (FIFO), not a file</source>
        <translation>es ist eine Verknüpfung auf eine benannte Pipe (FIFO), keine Datei</translation>
    </message>
    <message>
        <source>it is a named pipe (FIFO), not a file</source>
        <translation>es ist eine benannte Pipe (FIFO), keine Datei</translation>
    </message>
    <message>
        <source>it is a link to a device, not a file</source>
        <translation>es ist eine Verknüpfung auf ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>it is a device, not a file</source>
        <translation>es ist ein Gerät, keine Datei</translation>
    </message>
    <message>
        <source>it is a link to a socket or other special entry, not a file</source>
        <translation>es ist eine Verknüpfung auf einen Socket oder anderen Sondereintrag, keine Datei</translation>
    </message>
    <message>
        <source>it is a socket or other special entry, not a file</source>
        <translation>es ist ein Socket oder anderer Sondereintrag, keine Datei</translation>
    </message>
    <message>
        <source>it is larger than %1, more than such a file ever holds</source>
        <translation>es ist größer als %1, mehr als eine solche Datei je enthält</translation>
    </message>
    <message>
        <source>a folder of that name is in the way</source>
        <translation>ein Ordner dieses Namens steht im Weg</translation>
    </message>
    <message>
        <source>too many damaged copies are kept beside it already</source>
        <translation>daneben liegen schon zu viele beschädigte Kopien</translation>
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

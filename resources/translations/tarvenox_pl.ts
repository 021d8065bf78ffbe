<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pl_PL">
<context>
    <name>CommandLine</name>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="73"/>
        <source>Options of the Qt toolkit, also accepted:
  -platform NAME         the window system plugin (xcb, wayland, offscreen)
  -display DISPLAY       the X display to use
  -style NAME            the widget style
  -reverse               lays the window out from right to left
Arguments after --webEngineArgs go to the web engine of the portal tab.
</source>
        <translation>Przyjmowane są też opcje biblioteki Qt:
  -platform NAZWA        wtyczka systemu okien (xcb, wayland, offscreen)
  -display EKRAN         ekran X, na którym otworzyć okno
  -style NAZWA           styl kontrolek
  -reverse               układ okna od prawej do lewej
Argumenty po --webEngineArgs trafiają do przeglądarki na karcie portalu.
</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="87"/>
        <source>Downloads games from the Velquoria portal.</source>
        <translation>Pobiera gry z portalu Velquoria.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="89"/>
        <source>Displays this help.</source>
        <translation>Wyświetla tę pomoc.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="92"/>
        <source>Displays this help together with the toolkit&apos;s options.</source>
        <translation>Wyświetla tę pomoc wraz z opcjami biblioteki Qt.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="96"/>
        <source>Displays version information.</source>
        <translation>Wyświetla informacje o wersji.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="99"/>
        <source>Saves the catalogue&apos;s downloads in &lt;folder&gt;; &quot;xdg&quot; is your download folder.</source>
        <translation>Zapisuje pliki z katalogu w &lt;folder&gt;; „xdg” to Twój folder pobranych plików.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="101"/>
        <source>folder</source>
        <translation>folder</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="113"/>
        <source>Unexpected argument &apos;%1&apos;.</source>
        <translation>Nieoczekiwany argument „%1”.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="116"/>
        <source>The option --download-dir needs a folder.</source>
        <translation>Opcja --download-dir wymaga folderu.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="120"/>
        <source>Try &apos;%1 --help&apos;.
</source>
        <translation>Spróbuj „%1 --help”.
</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="178"/>
        <source>The desktop names no download folder.</source>
        <translation>Pulpit nie wskazuje folderu pobranych plików.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="182"/>
        <source>Cannot create the download folder %1.</source>
        <translation>Nie można utworzyć folderu pobranych plików %1.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="189"/>
        <source>There is no folder %1.</source>
        <translation>Folder %1 nie istnieje.</translation>
    </message>
</context>
<context>
    <name>DesktopNotification</name>
    <message>
        <location filename="../../platform/desktop/DesktopNotification.cpp" line="137"/>
        <source>Open</source>
        <translation>Otwórz</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/DesktopNotification.cpp" line="139"/>
        <source>Show in folder</source>
        <translation>Pokaż w folderze</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <location filename="../../app/Unit1.cpp" line="40"/>
        <source>received %1 of %2 bytes</source>
        <translation>odebrano %1 z %2 bajtów</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="42"/>
        <source>received %1 bytes without a length</source>
        <translation>odebrano %1 bajtów bez podanej długości</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="43"/>
        <source>received no body</source>
        <translation>nie odebrano treści</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="44"/>
        <source>the server gave no length</source>
        <translation>serwer nie podał długości</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="45"/>
        <source>stopped</source>
        <translation>zatrzymano</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="46"/>
        <source>cannot resolve host %1</source>
        <translation>nie można odnaleźć serwera %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="47"/>
        <source>cannot connect to %1</source>
        <translation>nie można połączyć się z %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="48"/>
        <source>no answer from %1 in time</source>
        <translation>brak odpowiedzi od %1 w wyznaczonym czasie</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="49"/>
        <source>no valid answer from %1</source>
        <translation>nieprawidłowa odpowiedź od %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="50"/>
        <source>connection to %1 broken</source>
        <translation>przerwane połączenie z %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="51"/>
        <source>cannot create %1: %2</source>
        <translation>nie można utworzyć %1: %2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="52"/>
        <source>cannot write %1: %2</source>
        <translation>nie można zapisać %1: %2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="53"/>
        <source>cannot replace %1: %2</source>
        <translation>nie można zastąpić %1: %2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="60"/>
        <source>no reason given</source>
        <translation>nie podano przyczyny</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="81"/>
        <source>%1 received</source>
        <translation>odebrano %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="82"/>
        <source>%1 of %2</source>
        <translation>%1 z %2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="86"/>
        <source>, %1/s</source>
        <translation>, %1/s</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="89"/>
        <source>, %1:%2 left</source>
        <translation>, zostało %1:%2</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="114"/>
        <source>Cancel download</source>
        <translation>Anuluj pobieranie</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="119"/>
        <source>Download progress</source>
        <translation>Postęp pobierania</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="120"/>
        <source>Status bar</source>
        <translation>Pasek stanu</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="121"/>
        <source>File catalogue</source>
        <translation>Katalog plików</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp" line="226"/>
        <location filename="../../app/Unit1.cpp" line="241"/>
        <source>Reason: %1</source>
        <translation>Przyczyna: %1</translation>
    </message>
    <message>
        <location filename="../../app/Unit1.cpp"/>
        <source>Downloads games from the Velquoria portal.</source>
        <translation>Pobiera gry z portalu Velquoria.</translation>
    </message>
</context>
<context>
    <name>TWebView</name>
    <message>
        <location filename="../../platform/media/WebView.cpp" line="158"/>
        <source>cancelled</source>
        <translation>anulowano</translation>
    </message>
</context>
</TS>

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
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="104"/>
        <source>Keeps the list of downloaded games in &lt;file&gt; instead of your data folder.</source>
        <translation>Przechowuje listę pobranych gier w &lt;plik&gt; zamiast w folderze danych.</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="106"/>
        <source>file</source>
        <translation>plik</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/CommandLine.cpp" line="123"/>
        <source>The option --library needs a file.</source>
        <translation>Opcja --library wymaga pliku.</translation>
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
    <name>Display</name>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>DISPLAY is not set</source>
        <translation>zmienna DISPLAY nie jest ustawiona</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>no X server answers at %1</source>
        <translation>serwer X nie odpowiada pod %1</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>XDG_RUNTIME_DIR is not set for Wayland</source>
        <translation>zmienna XDG_RUNTIME_DIR potrzebna dla Waylanda nie jest ustawiona</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>no Wayland compositor answers at %1</source>
        <translation>kompozytor Waylanda nie odpowiada pod %1</translation>
    </message>
    <message>
        <location filename="../../platform/desktop/Display.cpp"/>
        <source>tarvenox: no display to show the window on (%1).
</source>
        <translation>tarvenox: brak ekranu, na którym można pokazać okno (%1).
</translation>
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
    <name>TLibraryFault</name>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="13"/>
        <source>The library %1 is damaged and could not be moved aside.</source>
        <translation>Biblioteka %1 jest uszkodzona i nie dało się jej odłożyć na bok.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="14"/>
        <source>The library was damaged; it is kept as %1 and a new one has been begun.</source>
        <translation>Biblioteka była uszkodzona; zachowano ją jako %1 i założono nową.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="18"/>
        <source>The library %1 is in use by another program.</source>
        <translation>Biblioteka %1 jest używana przez inny program.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="21"/>
        <source>The library %1 cannot be written.</source>
        <translation>Nie można zapisywać w bibliotece %1.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="24"/>
        <source>The disk holding the library %1 is full; the last change was not saved.</source>
        <translation>Dysk z biblioteką %1 jest pełny; ostatniej zmiany nie zapisano.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="27"/>
        <source>The library %1 comes from a newer version of the program; it is shown but not changed.</source>
        <translation>Biblioteka %1 pochodzi z nowszej wersji programu; jest pokazywana, ale nie jest zmieniana.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="31"/>
        <source>The library %1 cannot be used.</source>
        <translation>Nie można użyć biblioteki %1.</translation>
    </message>
    <message>
        <location filename="../../library/LibraryFault.cpp" line="35"/>
        <source>(%1)</source>
        <translation>(%1)</translation>
    </message>
</context>
<context>
    <name>TLibraryModel</name>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="123"/>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="125"/>
        <source>Missing</source>
        <translation>Brak pliku</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="127"/>
        <source>Changed</source>
        <translation>Zmieniony</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="129"/>
        <source>Damaged</source>
        <translation>Uszkodzony</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="131"/>
        <source>Checking… %1 %</source>
        <translation>Sprawdzanie… %1 %</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="138"/>
        <source>%1, %2, downloaded %3, %4</source>
        <translation>%1, %2, pobrano %3, %4</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="202"/>
        <source>Name</source>
        <translation>Nazwa</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="204"/>
        <source>Size</source>
        <translation>Rozmiar</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="206"/>
        <source>Downloaded</source>
        <translation>Pobrano</translation>
    </message>
    <message>
        <location filename="../../library/LibraryModel.cpp" line="208"/>
        <source>State</source>
        <translation>Stan</translation>
    </message>
</context>
<context>
    <name>TLibraryTab</name>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="22"/>
        <source>Delete file</source>
        <translation>Usuń plik</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="44"/>
        <source>&amp;Open</source>
        <translation>&amp;Otwórz</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="45"/>
        <source>Show in &amp;folder</source>
        <translation>Pokaż w &amp;folderze</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="46"/>
        <location filename="../../app/LibraryTab.cpp" line="222"/>
        <source>&amp;Check</source>
        <translation>&amp;Sprawdź</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="47"/>
        <source>Download &amp;again</source>
        <translation>Pobierz &amp;ponownie</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="48"/>
        <source>&amp;Remove from list</source>
        <translation>&amp;Usuń z listy</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="49"/>
        <source>&amp;Delete file</source>
        <translation>Usuń p&amp;lik</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="56"/>
        <source>Library of games</source>
        <translation>Biblioteka gier</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="222"/>
        <source>Stop &amp;check</source>
        <translation>Przerwij &amp;sprawdzanie</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="278"/>
        <source>Move %1 to the trash? Its entry leaves the list too.</source>
        <translation>Przenieść %1 do kosza? Jego pozycja zniknie też z listy.</translation>
    </message>
    <message>
        <location filename="../../app/LibraryTab.cpp" line="283"/>
        <source>Cannot delete %1: %2</source>
        <translation>Nie można usunąć %1: %2</translation>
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
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Displays help on commandline options.</source>
        <translation>Wyświetla pomoc o opcjach wiersza poleceń.</translation>
    </message>
    <message>
        <source>Displays help including Qt specific options.</source>
        <translation>Wyświetla pomoc wraz z opcjami biblioteki Qt.</translation>
    </message>
</context>
<context>
    <name>QWebEnginePage</name>
    <message>
        <source>Open link in this window</source>
        <translation>Otwórz link w tym oknie</translation>
    </message>
    <message>
        <source>Open link in new background tab</source>
        <translation>Otwórz link w nowej karcie w tle</translation>
    </message>
    <message>
        <source>Reload and Bypass Cache</source>
        <translation>Odśwież z pominięciem pamięci podręcznej</translation>
    </message>
    <message>
        <source>Unselect</source>
        <translation>Odznacz</translation>
    </message>
    <message>
        <source>Close Page</source>
        <translation>Zamknij stronę</translation>
    </message>
    <message>
        <source>Toggle Mute</source>
        <translation>Wycisz / przywróć dźwięk</translation>
    </message>
    <message>
        <source>Toggle Play/Pause</source>
        <translation>Odtwórz / wstrzymaj</translation>
    </message>
    <message>
        <source>&amp;Bold</source>
        <translation>&amp;Pogrubienie</translation>
    </message>
    <message>
        <source>&amp;Italic</source>
        <translation>&amp;Kursywa</translation>
    </message>
    <message>
        <source>&amp;Underline</source>
        <translation>P&amp;odkreślenie</translation>
    </message>
    <message>
        <source>&amp;Strikethrough</source>
        <translation>P&amp;rzekreślenie</translation>
    </message>
    <message>
        <source>Align &amp;Left</source>
        <translation>Wyrównaj do &amp;lewej</translation>
    </message>
    <message>
        <source>Align &amp;Center</source>
        <translation>&amp;Wyśrodkuj</translation>
    </message>
    <message>
        <source>Align &amp;Right</source>
        <translation>Wyrównaj do p&amp;rawej</translation>
    </message>
    <message>
        <source>Align &amp;Justified</source>
        <translation>&amp;Justuj</translation>
    </message>
    <message>
        <source>&amp;Indent</source>
        <translation>Zwiększ &amp;wcięcie</translation>
    </message>
    <message>
        <source>&amp;Outdent</source>
        <translation>Zmniejsz wci&amp;ęcie</translation>
    </message>
    <message>
        <source>Insert &amp;Unordered List</source>
        <translation>Wstaw listę &amp;punktowaną</translation>
    </message>
    <message>
        <source>Insert &amp;Ordered List</source>
        <translation>Wstaw listę &amp;numerowaną</translation>
    </message>
    <message>
        <source>Are you sure you want to leave this page? Changes that you made may not be saved.</source>
        <translation>Czy na pewno opuścić tę stronę? Wprowadzone zmiany mogą nie zostać zachowane.</translation>
    </message>
</context>
<context>
    <name>RenderViewContextMenuQt</name>
    <message>
        <source>Back</source>
        <translation>Wstecz</translation>
    </message>
    <message>
        <source>Forward</source>
        <translation>Dalej</translation>
    </message>
    <message>
        <source>Reload</source>
        <translation>Odśwież</translation>
    </message>
    <message>
        <source>Save page</source>
        <translation>Zapisz stronę</translation>
    </message>
    <message>
        <source>View page source</source>
        <translation>Pokaż źródło strony</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Wytnij</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopiuj</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Wklej</translation>
    </message>
    <message>
        <source>Paste and match style</source>
        <translation>Wklej i dopasuj styl</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Cofnij</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Ponów</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>Zaznacz wszystko</translation>
    </message>
    <message>
        <source>Open link in new tab</source>
        <translation>Otwórz link w nowej karcie</translation>
    </message>
    <message>
        <source>Open link in new window</source>
        <translation>Otwórz link w nowym oknie</translation>
    </message>
    <message>
        <source>Copy link address</source>
        <translation>Kopiuj adres linku</translation>
    </message>
    <message>
        <source>Save link</source>
        <translation>Zapisz link</translation>
    </message>
    <message>
        <source>Copy image</source>
        <translation>Kopiuj obraz</translation>
    </message>
    <message>
        <source>Copy image address</source>
        <translation>Kopiuj adres obrazu</translation>
    </message>
    <message>
        <source>Save image</source>
        <translation>Zapisz obraz</translation>
    </message>
    <message>
        <source>Copy media address</source>
        <translation>Kopiuj adres multimediów</translation>
    </message>
    <message>
        <source>Save media</source>
        <translation>Zapisz multimedia</translation>
    </message>
    <message>
        <source>Show controls</source>
        <translation>Pokaż elementy sterujące</translation>
    </message>
    <message>
        <source>Loop</source>
        <translation>Zapętlaj</translation>
    </message>
    <message>
        <source>Exit full screen</source>
        <translation>Zamknij pełny ekran</translation>
    </message>
    <message>
        <source>Inspect</source>
        <translation>Zbadaj element</translation>
    </message>
</context>
</TS>

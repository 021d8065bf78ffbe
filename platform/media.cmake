# Web view and sound: the window's embedded browser and the sound player.

add_library(tv_webview STATIC WebView.cpp WebView.h)
target_link_libraries(tv_webview PUBLIC Qt6::WebEngineWidgets Qt6::Widgets)

add_library(tv_sound STATIC MMSystem.cpp)
target_link_libraries(tv_sound PRIVATE SDL2::SDL2)

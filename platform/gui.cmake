# The window toolkit on Qt Widgets: controls, common controls, the gauge, the web browser control,
# forms and the application object.

add_library(tv_controls STATIC Controls.cpp StdCtrls.cpp ExtCtrls.cpp Menus.cpp ImgList.cpp)
target_link_libraries(tv_controls PUBLIC tv_classes tv_sysutils Qt6::Widgets)

add_library(tv_comctrls STATIC ComCtrls.cpp)
target_link_libraries(tv_comctrls PUBLIC tv_controls)

add_library(tv_gauges STATIC Gauges.cpp)
target_link_libraries(tv_gauges PUBLIC tv_controls)

add_library(tv_webbrowser STATIC WebBrowser.cpp)
target_link_libraries(tv_webbrowser PUBLIC tv_controls PRIVATE tv_webview)

add_library(tv_forms STATIC Forms.cpp)
target_link_libraries(tv_forms PUBLIC tv_controls PRIVATE tv_webview)

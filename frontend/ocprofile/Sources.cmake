# The O.C. profile tool: overclocking profiles and the settings report on a USB drive.
list(APPEND ORN_FRONTEND_SOURCES ocprofile/OcProfile.cpp ocprofile/OcProfileReport.cpp)

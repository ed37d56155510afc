// Resource ids of KamControl.DLL. The registration scripts and bitmaps keep the numbers
// installers and toolboxes know.
#ifndef KAM_SERVER_RESOURCE_H
#define KAM_SERVER_RESOURCE_H

#define IDS_PROJNAME 100
#define IDB_KAMCOMM 101
#define IDR_KAMCAMERA 102
#define IDB_KAMCAMERA 103
#define IDR_KAMCOMM 104

#endif

// CCamera<T>: modes operations.
#ifndef KAM_CAMERA_MODES_H
#define KAM_CAMERA_MODES_H

#endif

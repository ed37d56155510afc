// CCamera<T>: trigger operations.
#ifndef KAM_CAMERA_TRIGGER_H
#define KAM_CAMERA_TRIGGER_H

#endif

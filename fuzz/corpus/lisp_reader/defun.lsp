; comment
(defun c:hello ( / p) (setq p (getpoint)) (princ "\"C:\\new\"")) '(8 . "Walls")
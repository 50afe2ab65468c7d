;;; Box tool
;| block
 more |;
(defun c:box () (princ))
